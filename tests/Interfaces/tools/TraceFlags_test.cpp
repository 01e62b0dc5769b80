// The trace flag string: reading rules, the fixed writing order, and that
// what is written reads back into the same fields.
#include "Interfaces/tools/TraceFlags.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using MERVAK::TraceFlags;
using MERVAK::TraceSharedMemory;

// Every field as one comparable text.
std::string fields(const TraceFlags& f)
{
    // Booleans print as 0 or 1. Three parts hold more than one field: p is switch and size, e is
    // switch, code and count, and s is the file size alone, with -1 for no limit.
    return "c" + std::to_string(f.m_call) + " A" + std::to_string(f.m_api) + " d" + std::to_string(f.m_debug) +
           " G" + std::to_string(int(f.m_profile)) + " p" + std::to_string(f.m_packet) + "/" +
           std::to_string(f.m_packetsize) + " a" + std::to_string(f.m_sql) + " D" +
           std::to_string(f.m_distribution) + " s" + std::to_string(f.m_filesize) + " T" +
           std::to_string(f.m_timestamp) + " e" + std::to_string(f.m_stop_on_error) + "/" +
           std::to_string(f.m_errorcode) + "/" + std::to_string(f.m_errorcount) + " z" +
           std::to_string(f.m_compressed);
}

const std::string kDefaults = "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e0/0/0 z0";

TEST(TraceFlags, ReadingRules)
{
    // Items are split at colons, and only the first letter names an item, so "call" is c; unknown
    // letters are skipped and case matters. Bad values are treated item by item: p0, p-5 and pjunk
    // switch packets on but keep the size 1000, s100 is raised to 8192, s12q leaves the size at
    // -1, and a negative error count becomes 0. A bare G keeps an earlier level, while Gx sets it
    // back to 0.
    struct Row {
        const char* text;
        const char* expected;
    } rows[] = {
        {"", "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"R", "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"x:c::d:", "c1 A0 d1 G0 p0/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"call:debug", "c1 A0 d1 G0 p0/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"C:Z:t", "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"c:A:d:D:a:z:G2:T:p1000:s8192:e-10/3", "c1 A1 d1 G2 p1/1000 a1 D1 s8192 T1 e1/-10/3 z1"},
        {"p", "c0 A0 d0 G0 p1/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"p0", "c0 A0 d0 G0 p1/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"p-5", "c0 A0 d0 G0 p1/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"p2k", "c0 A0 d0 G0 p1/2048 a0 D0 s-1 T0 e0/0/0 z0"},
        {"p64K", "c0 A0 d0 G0 p1/65536 a0 D0 s-1 T0 e0/0/0 z0"},
        {"pjunk", "c0 A0 d0 G0 p1/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"p4096:p", "c0 A0 d0 G0 p1/4096 a0 D0 s-1 T0 e0/0/0 z0"},
        {"s100", "c0 A0 d0 G0 p0/1000 a0 D0 s8192 T0 e0/0/0 z0"},
        {"s-1", "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"s1M", "c0 A0 d0 G0 p0/1000 a0 D0 s1048576 T0 e0/0/0 z0"},
        {"s12q", "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"s8191", "c0 A0 d0 G0 p0/1000 a0 D0 s8192 T0 e0/0/0 z0"},
        {"s9000:s", "c0 A0 d0 G0 p0/1000 a0 D0 s9000 T0 e0/0/0 z0"},
        {"G3", "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"G1", "c0 A0 d0 G1 p0/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"G2:G", "c0 A0 d0 G2 p0/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"G2:Gx", "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"e0/5", "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        {"e-10", "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e1/-10/0 z0"},
        {"e7/-2", "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e1/7/0 z0"},
        {"e7/4", "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e1/7/4 z0"},
        {"e", "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e0/0/0 z0"},
        // Flags are only ever switched on; a later item overrides a value.
        {"e5/3:e0", "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e1/0/3 z0"},
        {"e5/3:e9", "c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e1/9/3 z0"},
    };
    // Comparing all fields at once also shows that an item leaves the others alone.
    for (const auto& r : rows)
        EXPECT_EQ(r.expected, fields(TraceFlags(r.text))) << "[" << r.text << "]";
}

TEST(TraceFlags, ReadsAtMost4095Bytes)
{
    // An item that straddles the limit is cut there: s9999 becomes s9, which
    // is below the minimum and reads as 8192.
    std::string text(4095 - 3, ':');
    // After 4092 colons, the new colon is byte 4093, s is 4094 and the first 9 is 4095. The c item
    // lies beyond the limit and must stay off.
    text += ":s9999:c";
    const TraceFlags cut(text.c_str());
    EXPECT_EQ(8192, cut.m_filesize);
    EXPECT_FALSE(cut.m_call);

    // Here 4093 colons and ":c" make exactly 4095 bytes, so c is the last byte that is read; the d
    // added later falls outside.
    std::string inside(4095 - 2, ':');
    inside += ":c";
    EXPECT_TRUE(TraceFlags(inside.c_str()).m_call);
    inside += ":d";
    EXPECT_FALSE(TraceFlags(inside.c_str()).m_debug);
}

TEST(TraceFlags, WritesItemsInTheFixedOrder)
{
    TraceFlags all("");
    // Default values are not written, so an untouched object gives an empty string.
    EXPECT_EQ("", std::string(all.toString().c_str()));
    all.m_call = all.m_api = all.m_debug = all.m_packet = all.m_sql = all.m_distribution = true;
    all.m_timestamp = all.m_stop_on_error = all.m_compressed = true;
    // This level is written as G2.
    all.m_profile = TraceSharedMemory::PROFILE_COLLECT;
    all.m_filesize = 8192;
    all.m_errorcode = -10;
    all.m_errorcount = 3;
    EXPECT_EQ("c:A:d:D:a:z:G2:T:p1000:s8192:e-10/3", std::string(all.toString().c_str()));

    // An error count of 0 is left out together with its slash, giving e7 and not e7/0.
    TraceFlags some("");
    some.m_stop_on_error = true;
    some.m_errorcode = 7;
    some.m_filesize = 8192;
    EXPECT_EQ("s8192:e7", std::string(some.toString().c_str()));

    // The packet size is written only while packets are switched on, so the 4096 is dropped here.
    TraceFlags packetOff("p4096");
    packetOff.m_packet = false;
    EXPECT_EQ("", std::string(packetOff.toString().c_str()));
}

// Checks the round trip twice: the fields must survive, and writing them again must give the same
// text.
TEST(TraceFlags, WrittenTextReadsBackIntoTheSameFields)
{
    const char* texts[] = {"",        "c",          "a:c",           "d:s8192:e-10/3", "p64K:T",
                           "G1:z:A",  "e7:s8192",   "e2147483647/5", "D:p1:s2147483647",
                           "c:A:d:D:a:z:G2:T:p1000:s8192:e-10/3"};
    for (const char* t : texts) {
        // The input itself is not compared with the output, because writing may reorder it: a:c
        // comes out with c in front.
        const TraceFlags first(t);
        const kub::string written = first.toString();
        const TraceFlags again(written.c_str());
        EXPECT_EQ(fields(first), fields(again)) << t << " -> " << written.c_str();
        EXPECT_STREQ(written.c_str(), again.toString().c_str()) << t;
    }
}

// An e item of code 0 does not switch stop-on-error off: "e5:e0" reads as on
// with code 0, which is written back as "e0", and that reads as off.
TEST(TraceFlags, StopOnErrorOfCodeZeroIsKeptOnOnlyUntilWrittenBack)
{
    // The first item switches stop-on-error on with code 5; the second only changes the code to 0.
    const TraceFlags first("e5:e0");
    EXPECT_EQ("c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e1/0/0 z0", fields(first));
    const kub::string written = first.toString();
    EXPECT_STREQ("e0", written.c_str());
    EXPECT_EQ("c0 A0 d0 G0 p0/1000 a0 D0 s-1 T0 e0/0/0 z0", fields(TraceFlags(written.c_str())));
}

}  // namespace
