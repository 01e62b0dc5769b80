// The persistent trace configuration of a user: named records of the user's
// secure record store in the profile directory, keyed "KVX/<section>/<name>"
// (section "MERVAK" when none is given), values stored in plain as UTF-8.
// Client processes read them when they start or are told to re-read.
//
// Contract: nothing here throws. The record functions report success in
// inires (1) and otherwise put their reason into err, a 256-byte buffer of
// the caller: "profile path error: " and the text of the exception that ended
// the step, "error getuser" for a read the store refused (a damaged file, a
// wrong key) and "error putuser" for a write it refused. A missing data file
// or record reads as the empty value. The Configuration functions
// return 0 on success and 1 on failure, copying the reason (cut and
// terminated) into errortext when it is not null.
//
// A write refused by a file in the store's way also hands out, to a caller
// that asks with `obstacleline`, the store's own line on that file, ended by
// ".": the lock file held (whose it is and since when, and the lock file's
// path), of the wrong form or unreadable, or a backup left by a key
// conversion. The line is one line of printable text: valid UTF-8 stays as
// it is, control bytes and bytes of no valid sequence are written as \xHH.
// Every other outcome leaves it as it was. The files are only ever named,
// never removed.
#ifndef MERVAK_TOOLS_CONFIGURATION_H
#define MERVAK_TOOLS_CONFIGURATION_H

#include "kub/string"

namespace kub {
class exception;
}  // namespace kub

namespace MERVAK {

void RTE_GetUserConfigString(const char* user, const char* configfile, const char* component, const char* regKey,
                             const char* vhost, char* filename, int len, char* err, int& inires);
void RTE_PutUserConfigString(const char* user, const char* configfile, const char* component, const char* regKey,
                             const char* vhost, const char* defaultFileName, char* err, int& inires);

// The error text of a step in the profile directory that threw e:
// "profile path error: " and e's first message, expanded, in err (256 bytes).
void RTE_ProfilePathError(const kub::exception& e, char* err);

class Configuration {
public:
    static const int RECORD_ERROR_SIZE = 256;
    static const int MAX_FILE_NAME = 1023;

    static int getTraceFlags(const char* user, const char* component, const char* virtualhostname, char* flags,
                             int length, char* errortext, int errortextlength);
    static int setTraceFlags(const char* user, const char* component, const char* virtualhostname, const char* flags,
                             char* errortext, int errortextlength, kub::string* obstacleline = nullptr);
    // With the fallback: a failed read writes the default name and reads again.
    static int getTraceFileName(const char* user, const char* component, const char* virtualhostname,
                                char* filename, int length, char* errtext, int errtextlength);
    // Whether setTraceFileName and setProfileFileName take the name: not
    // null, and its stored form (UTF-8, two bytes for each byte of 0x80 or
    // above) at most MAX_FILE_NAME bytes, so that it reads back whole.
    static bool fileNameFits(const char* filename);
    static int setTraceFileName(const char* user, const char* component, const char* virtualhostname,
                                const char* filename, char* errortext, int errortextlength,
                                kub::string* obstacleline = nullptr);
    static int setProfileFileName(const char* user, const char* component, const char* virtualhostname,
                                  const char* filename, char* errortext, int errortextlength,
                                  kub::string* obstacleline = nullptr);
    static int getFullTraceFileName(const char* user, const char* component, const char* virtualhostname,
                                    char* filename, int length, char* errortext, int errortextlength);
    static int getFullProfileFileName(const char* user, const char* component, const char* virtualhostname,
                                      char* filename, int length, char* errortext, int errortextlength);
    static int getSharedMemoryName(const char* user, const char* component, const char* virtualhostname,
                                   char* filename, int length, char* errortext, int errortextlength);
    static int getFullSharedMemoryName(const char* user, const char* component, const char* virtualhostname,
                                       char* sharedmemoryname, int length, char* errortext, int errortextlength);
    // A name beginning with "/" stays as it is; "./" or ".\" is replaced by the
    // working directory; any other name fails.
    static int getFullFileName(const char* user, const char* component, const char* virtualhostname,
                               const char* tmpfilename, char* filename, int length, char* errortext,
                               int errortextlength);
    // dir and name as one path in filename (cut to length bytes): a "/"
    // between them unless dir ends with one, as the root does.
    static void joinPath(const char* dir, const char* name, char* filename, int length);
    static int getProfileFileName(const char* user, const char* component, const char* virtualhostname,
                                  char* filename, int length, char* errtext, int errtextlength);
};

}  // namespace MERVAK

#endif
