// The report of bytes that changed behind a copy-on-write share.
#include "kub/stdexcept"

#include "kub/ext/numconv"

namespace kub {
namespace impl {

namespace {

// CURRENT and EXPECT, built side by side at one position. Each text ends
// at position n, at most 255 characters and a NUL.
class DiffTexts {
public:
    // Index 255 is kept for the NUL. The put functions do not test for room, so buildDiff has to
    // stop in time.
    enum { size = 256 };

    DiffTexts() : n_(0) {}

    void put(char current, char expect)
    {
        cur_[n_] = current;
        exp_[n_] = expect;
        ++n_;
    }
    void put(const char* both)
    {
        for (; *both != '\0'; ++both)
            put(*both, *both);
    }
    // One hex pair to each text; false when the first digit filled the texts
    // and the scan must end.
    bool putHex(unsigned char current, unsigned char expect)
    {
        const char* digits = hexCharTable(true);
        // The caller ensures room for one digit only. If that digit brings the length to 255, the
        // second is dropped and the scan ends.
        put(digits[current >> 4], digits[expect >> 4]);
        if (n_ > 254)
            return false;
        put(digits[current & 15], digits[expect & 15]);
        return true;
    }
    size_t length() const { return n_; }
    const char* current()
    {
        cur_[n_] = '\0';
        return cur_;
    }
    const char* expect()
    {
        exp_[n_] = '\0';
        return exp_;
    }

private:
    size_t n_;
    char cur_[size];
    char exp_[size];
};

// Equal leading bytes shown before "...".
const size_t shown_prefix = 12;

void buildDiff(DiffTexts& t, const unsigned char* org, const unsigned char* act, size_t sz)
{
    bool differed = false;
    bool hex = false;
    for (size_t i = 0; i < sz; ++i) {
        const unsigned char c = act[i];
        const unsigned char e = org[i];
        // Zero in both blocks adds nothing, so a place in the texts is not always the byte's
        // offset.
        if (c == 0 && e == 0)
            continue;
        if (c == e) {
            // Before the first difference, equal bytes are shown only until the texts hold 12
            // characters. Twenty equal letters give twelve and "...", and the rest are skipped.
            // After a difference, equal bytes are shown again.
            if (t.length() >= shown_prefix && !differed)
                continue;
            if (hex) {
                if (!t.putHex(c, c))
                    return;
            } else if (c >= 0x80) {
                // "@x" and two digits need four places, so 251 is the greatest length that still
                // takes them.
                if (t.length() > 251) {
                    t.put("!");
                    return;
                }
                t.put("@x");
                // Hex stays on until the end, so later plain letters cannot be mixed up with
                // digits.
                hex = true;
                if (!t.putHex(c, c))
                    return;
            } else {
                t.put(char(c), char(c));
            }
            if (!differed && t.length() >= shown_prefix) {
                if (t.length() > 252) {
                    t.put(".");
                    return;
                }
                t.put("...");
            }
        } else {
            if (hex) {
                if (!t.putHex(c, e))
                    return;
            } else if (c < 0x80 && e < 0x80) {
                // A zero on one side is shown as a blank, since a NUL would cut the text short.
                t.put(c == 0 ? ' ' : char(c), e == 0 ? ' ' : char(e));
            } else {
                if (t.length() > 251) {
                    t.put('?', '!');
                    return;
                }
                // One byte of 0x80 or more puts both sides in hex: 0x80 against 0x41 gives "@x80"
                // and "@x41".
                t.put("@x");
                hex = true;
                if (!t.putHex(c, e))
                    return;
            }
            differed = true;
        }
        if (t.length() > 254)
            return;
    }
}

}  // namespace

// Bytes from act_str appear as CURRENT, those from org_str as EXPECT. The exception is not thrown
// but handed straight to the handler for unhandled ones.
void reportCopyOnWriteProblem(const char* org_str, const char* act_str, size_t sz)
{
    DiffTexts t;
    buildDiff(t, reinterpret_cast<const unsigned char*>(org_str), reinterpret_cast<const unsigned char*>(act_str), sz);
    exception e("kub/impl/cow_report", 125, kub__ERR_KUB_MEM_ERROR());
    e << msgarg_text("CURRENT", t.current()) << msgarg_text("EXPECT", t.expect());
    kub_extern::import::unhandled_exception(e);
}

}  // namespace impl
}  // namespace kub
