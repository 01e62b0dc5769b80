// The profile-section reader over real files.
#include "Interfaces/tools/FileIterator.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Gives each test a temporary file of its own, which the test fills through write() before it
// opens an iterator on the path.
class FileIteratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkstemp replaces the X characters in
        // place.
        char name[] = "/tmp/fileiterator_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        // Only the name is needed from here on; write() and the iterator open the file themselves.
        close(fd);
        path_ = name;
    }
    void TearDown() override { std::remove(path_.c_str()); }

    // Replaces the whole content and closes the file, so that the text is there when the iterator
    // opens it.
    void write(const std::string& text)
    {
        FILE* f = std::fopen(path_.c_str(), "w");
        ASSERT_NE(nullptr, f);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

    std::string path_;
};

TEST_F(FileIteratorTest, WalksTheProfileSectionUpToTheNextHead)
{
    // The line b=c=2 must split at its last equals sign, giving key b=c and value 2. Comment lines
    // are passed over, and z=9 lies in the next section, so it must not turn up.
    write("# x\n[PROFILE]\na=1\n# c\nb=c=2\n\n[NEXT]\nz=9\n");
    MERVAK::FileIterator it(path_.c_str());
    ASSERT_TRUE(it.next());
    EXPECT_STREQ("a", it.currentKey());
    EXPECT_STREQ("1", it.currentValue());
    EXPECT_STREQ("a", it.currentKey());  // a second call keeps the split
    ASSERT_TRUE(it.next());
    EXPECT_STREQ("b=c", it.currentKey());
    EXPECT_STREQ("2", it.currentValue());
    EXPECT_FALSE(it.next());
    EXPECT_FALSE(it.next());
}

TEST_F(FileIteratorTest, LinesWithoutEqualsAndTheEndOfTheFile)
{
    // Words behind the section head do not matter, and the blanks around key and value are kept.
    write("[PROFILE] counters\nplain line\n k = v \n");
    MERVAK::FileIterator it(path_.c_str());
    ASSERT_TRUE(it.next());
    EXPECT_EQ(nullptr, it.currentKey());
    EXPECT_EQ(nullptr, it.currentValue());
    ASSERT_TRUE(it.next());
    EXPECT_STREQ(" k ", it.currentKey());
    EXPECT_STREQ(" v ", it.currentValue());
    EXPECT_FALSE(it.next());  // end of file closes it
    EXPECT_EQ(nullptr, it.currentKey());
    EXPECT_FALSE(it.readline());
}

TEST_F(FileIteratorTest, LongLinesGoOnAsTheNextLine)
{
    const std::string longValue(300, 'v');
    write("[PROFILE]\nk=" + longValue + "\n");
    MERVAK::FileIterator it(path_.c_str());
    ASSERT_TRUE(it.next());
    EXPECT_STREQ("k", it.currentKey());
    // The key and its equals sign take 2 characters and 253 of the value follow, so a piece holds
    // 255. The other 47 come back as a line of their own.
    EXPECT_EQ(std::string(253, 'v'), it.currentValue());
    ASSERT_TRUE(it.next());
    EXPECT_EQ(nullptr, it.currentKey());  // the rest of the value, without "="
    EXPECT_FALSE(it.next());
}

TEST_F(FileIteratorTest, MissingFileOrSectionGivesNothing)
{
    // One entry stands before any head and one under a foreign head; neither may be returned.
    write("a=1\n[OTHER]\nb=2\n");
    MERVAK::FileIterator noSection(path_.c_str());
    EXPECT_FALSE(noSection.next());
    EXPECT_EQ(nullptr, noSection.currentKey());

    MERVAK::FileIterator missing("/nonexistent/dir/profile.prt");
    EXPECT_FALSE(missing.next());
    EXPECT_EQ(nullptr, missing.currentValue());
}

}  // namespace
