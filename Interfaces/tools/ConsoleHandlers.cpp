// The CONFIG, TRACE and PROFILE handlers of the console.
//
// A CONFIG handler reads the TRACEFLAGS record, changes one setting and
// writes the record back. A TRACE or PROFILE handler without a process id
// does the same and then asks every running process to re-read; with a
// process id it changes only that process's slot of the shared trace file.
// Each that writes a record or a slot takes the lock of the profile directory
// at its first step and holds it to the end, so that changes of tools running
// at once are all kept.

#include "Interfaces/MERVAK/impl/ClientLibAllocator.h"
#include "Interfaces/tools/Configuration.h"
#include "Interfaces/tools/Console.h"
#include "Interfaces/tools/TraceFlags.h"
#include "kub/sstream"
#include "kub/std_streambuf"
#include "runtime/impl/BasisString.h"

namespace MERVAK {

namespace {

const char* const SECTION = "MERVAK";
const int CONFIG_FLAGS_SIZE = 1024;
const int ERROR_TEXT_SIZE = 512;

// A setting switched ON or OFF: the flag and the history texts, OFF first.
struct Switch {
    MERVAK_Bool TraceFlags::*field;
    const char* configText[2];
    const char* traceText[2];
};

const Switch kShort = {&TraceFlags::m_call,
                       {"CONFIG TRACE SHORT OFF", "CONFIG TRACE SHORT ON"},
                       {"TRACE SHORT OFF", "TRACE SHORT ON"}};
const Switch kDebug = {&TraceFlags::m_debug,
                       {"CONFIG TRACE DEBUG OFF", "CONFIG TRACE DEBUG ON"},
                       {"TRACE DEBUG OFF", "TRACE DEBUG ON"}};
const Switch kSQL = {&TraceFlags::m_sql, {"CONFIG TRACE SQL OFF", "CONFIG TRACE SQL ON"}, {"TRACE SQL OFF", "TRACE SQL ON"}};
const Switch kDistribution = {&TraceFlags::m_distribution,
                              {"CONFIG TRACE DISTRIBUTION OFF", "CONFIG TRACE DISTRIBUTION ON"},
                              {"TRACE DISTRIBUTION OFF", "TRACE DISTRIBUTION ON"}};
// The history keeps the tool's own spelling of this text.
const Switch kTimestamp = {&TraceFlags::m_timestamp,
                           {"CONFIG TRACE TIMESTAMP OFF", "CONFIG TRACE TIMESTAMP ON"},
                           {"TRACE TIMESTAMP OFF", "TRACE TIMESTAP ON"}};
const Switch kApi = {&TraceFlags::m_api, {"CONFIG TRACE API OFF", "CONFIG TRACE API ON"}, {"TRACE API OFF", "TRACE API ON"}};
const Switch kCompress = {&TraceFlags::m_compressed,
                          {"CONFIG TRACE COMPRESS OFF", "CONFIG TRACE COMPRESS ON"},
                          {nullptr, nullptr}};

kub::ostream& err() { return kub::getStandardError(); }

// The line of a write that failed, then, when a file in the store's way
// refused it, the line that names that file, so that it can be dealt with.
void writeFailed(const char* head, const char* errortext, const char* tail, const kub::string& obstacleline)
{
    err() << head << errortext << tail << kub::endl;
    if (!obstacleline.empty())
        err() << obstacleline << kub::endl;
}

// What a slot write that failed says, by its cause.
const char* slotFailure(TraceSharedMemory::SlotWrite cause)
{
    switch (cause) {
    case TraceSharedMemory::SLOT_DETACHED: return "shared memory not attached";
    case TraceSharedMemory::SLOT_TEXT_REFUSED: return "trace flags too long for a slot in shared memory";
    case TraceSharedMemory::SLOT_NO_PROCESS: return "no slot for process id 0 in shared memory";
    default: return "no free slot left in shared memory";
    }
}

// Writes text into the slot of process m_pid: 0, or 1 after the line that
// says why it could not.
int writeSlot(const Console& c, TraceSharedMemory& memory, const char* text)
{
    TraceSharedMemory::SlotWrite cause = TraceSharedMemory::SLOT_WRITTEN;
    if (memory.setProcessTraceFlags(c.m_pid, text, &cause))
        return 0;
    err() << "Error setting trace flags for process " << c.m_pid << " (" << slotFailure(cause) << ")." << kub::endl;
    return 1;
}

// Read, change, write the TRACEFLAGS record.
template <class Change>
int changeConfiguration(Console& c, Change change, const char* text)
{
    char flags[CONFIG_FLAGS_SIZE];
    char errortext[ERROR_TEXT_SIZE] = "";
    if (c.lockProfile(errortext) != 0 ||
        Configuration::getTraceFlags(c.m_user, SECTION, c.m_virtualhost.c_str(), flags, CONFIG_FLAGS_SIZE, errortext,
                                     ERROR_TEXT_SIZE) != 0) {
        err() << "Error getting trace flags (" << errortext << ")." << kub::endl;
        return 1;
    }
    TraceFlags record(flags);
    change(record);
    c.m_commandstring.assign(text);
    const kub::string written = record.toString();
    kub::string obstacleline(clientlib_allocator());
    if (Configuration::setTraceFlags(c.m_user, SECTION, c.m_virtualhost.c_str(), written.c_str(), errortext,
                                     ERROR_TEXT_SIZE, &obstacleline) != 0) {
        writeFailed("Error setting trace flags (", errortext, ").", obstacleline);
        return 1;
    }
    return 0;
}

// Read, change, write the slot of process m_pid.
template <class Change>
int changeProcess(Console& c, Change change, const char* text)
{
    TraceSharedMemory memory;
    if (c.attachToSharedMemory(memory) != 0)
        return 1;
    TraceFlags record("");
    if (c.getCurrentFlags(memory, record) != 0)
        return 1;
    change(record);
    if (c.setTraceFlags(memory, record) != 0)
        return 1;
    c.m_commandstring.assign(text);
    return 0;
}

template <class Change>
int changeTrace(Console& c, Change change, const char* configText, const char* traceText)
{
    if (c.m_pidpresent)
        return changeProcess(c, change, traceText);
    if (changeConfiguration(c, change, configText) != 0)
        return 1;
    return c.traceRefresh();
}

int configSwitch(Console& c, const Switch& s)
{
    const bool on = c.m_on;
    return changeConfiguration(c, [&s, on](TraceFlags& f) { f.*(s.field) = on; }, s.configText[on]);
}

int traceSwitch(Console& c, const Switch& s)
{
    const bool on = c.m_on;
    return changeTrace(c, [&s, on](TraceFlags& f) { f.*(s.field) = on; }, s.configText[on], s.traceText[on]);
}

void setPacket(const Console& c, TraceFlags& f)
{
    f.m_packet = c.m_on;
    f.m_packetsize = c.m_size;  // looked at only while packet trace is on
}

void setStop(const Console& c, TraceFlags& f)
{
    f.m_stop_on_error = c.m_stop_on_error;
    f.m_errorcode = c.m_errorcode;
    f.m_errorcount = c.m_errorcount;
}

kub::string sizeText(const Console& c, const char* prefix)
{
    kub::ostringstream text(clientlib_allocator());
    text << prefix << c.m_size;
    return text.str();
}

kub::string stopText(const Console& c, const char* prefix)
{
    kub::ostringstream text(clientlib_allocator());
    text << prefix;
    if (!c.m_stop_on_error) {
        text << "OFF";
    } else {
        text << c.m_errorcode;
        if (c.m_errorcount > 1)
            text << " COUNT " << c.m_errorcount;
    }
    return text.str();
}

const char* packetText(const Console& c, bool config)
{
    static const char* const texts[2][2] = {{"TRACE PACKET OFF", "TRACE PACKET ON"},
                                            {"CONFIG TRACE PACKET OFF", "CONFIG TRACE PACKET ON"}};
    return texts[config][c.m_on];
}

const char* profileText(TraceSharedMemory::ProfileAction type)
{
    switch (type) {
    case TraceSharedMemory::PROFILE_RESET: return "PROFILE RESET";
    case TraceSharedMemory::PROFILE_COLLECT: return "PROFILE COLLECT ON";
    default: return "PROFILE COLLECT OFF";
    }
}

}  // namespace

int Console::configTraceShort() { return configSwitch(*this, kShort); }
int Console::configTraceLong() { return configSwitch(*this, kDebug); }
int Console::configTraceSQL() { return configSwitch(*this, kSQL); }
int Console::configTraceDistribution() { return configSwitch(*this, kDistribution); }
int Console::configTraceTimestamp() { return configSwitch(*this, kTimestamp); }
int Console::configTraceCompress() { return configSwitch(*this, kCompress); }
int Console::configTraceApi() { return configSwitch(*this, kApi); }

int Console::configTracePacket()
{
    return changeConfiguration(*this, [this](TraceFlags& f) { setPacket(*this, f); }, packetText(*this, true));
}

int Console::configTraceSize()
{
    const kub::string text = sizeText(*this, "CONFIG TRACE SIZE ");
    return changeConfiguration(*this, [this](TraceFlags& f) { f.m_filesize = m_size; }, text.c_str());
}

int Console::configTraceStopOnError()
{
    const kub::string text = stopText(*this, "CONFIG TRACE STOP ON ERROR ");
    return changeConfiguration(*this, [this](TraceFlags& f) { setStop(*this, f); }, text.c_str());
}

int Console::configTraceProfile(TraceSharedMemory::ProfileAction type)
{
    return changeConfiguration(*this, [type](TraceFlags& f) { f.m_profile = type; }, profileText(type));
}

int Console::traceShort() { return traceSwitch(*this, kShort); }
int Console::traceLong() { return traceSwitch(*this, kDebug); }
int Console::traceSQL() { return traceSwitch(*this, kSQL); }
int Console::traceDistribution() { return traceSwitch(*this, kDistribution); }
int Console::traceTimestamp() { return traceSwitch(*this, kTimestamp); }
int Console::traceApi() { return traceSwitch(*this, kApi); }

int Console::tracePacket()
{
    return changeTrace(*this, [this](TraceFlags& f) { setPacket(*this, f); }, packetText(*this, true),
                       packetText(*this, false));
}

int Console::traceSize()
{
    const kub::string configText = sizeText(*this, "CONFIG TRACE SIZE ");
    const kub::string traceText = sizeText(*this, "TRACE SIZE ");
    return changeTrace(*this, [this](TraceFlags& f) { f.m_filesize = m_size; }, configText.c_str(),
                       traceText.c_str());
}

int Console::traceStopOnError()
{
    const kub::string configText = stopText(*this, "CONFIG TRACE STOP ON ERROR ");
    const kub::string traceText = stopText(*this, "TRACE STOP ON ERROR ");
    return changeTrace(*this, [this](TraceFlags& f) { setStop(*this, f); }, configText.c_str(), traceText.c_str());
}

int Console::traceProfile(TraceSharedMemory::ProfileAction type)
{
    return changeTrace(*this, [type](TraceFlags& f) { f.m_profile = type; }, profileText(type), profileText(type));
}

int Console::traceRefresh()
{
    // A step that ran before in this command is recorded on its own.
    if (!m_commandstring.empty())
        logAction();
    m_commandstring.assign("TRACE REFRESH");
    TraceSharedMemory memory;
    if (attachToSharedMemory(memory) != 0)
        return 1;
    if (!m_pidpresent) {
        memory.setRefreshConfiguration();
        return 0;
    }
    // The request of setRefreshConfiguration(pid), whose outcome a command
    // must not drop: no slot to be had fails like every slot write.
    return writeSlot(*this, memory, "R");
}

int Console::traceOff()
{
    if (m_pidpresent) {
        TraceSharedMemory memory;
        if (attachToSharedMemory(memory) != 0)
            return 1;
        TraceFlags allOff("");
        if (setTraceFlags(memory, allOff) != 0)
            return 1;
        m_commandstring.assign("TRACE OFF");
        return 0;
    }
    char errortext[ERROR_TEXT_SIZE] = "";
    kub::string obstacleline(clientlib_allocator());
    int rc = lockProfile(errortext);
    if (rc == 0)
        rc = Configuration::setTraceFlags(m_user, SECTION, m_virtualhost.c_str(), "", errortext, ERROR_TEXT_SIZE,
                                          &obstacleline);
    m_commandstring.assign("TRACE OFF");
    if (rc != 0) {
        writeFailed("Failed to write trace configuration (", errortext, ").", obstacleline);
        return 1;
    }
    return traceRefresh();
}

namespace {

typedef int (*FileNameSetter)(const char*, const char*, const char*, const char*, char*, int, kub::string*);

int setFileName(Console& c, FileNameSetter setter, const char* prefix)
{
    char errortext[ERROR_TEXT_SIZE] = "";
    kub::string obstacleline(clientlib_allocator());
    // A name that cannot be stored fails alike wherever the folder is.
    int rc = Configuration::fileNameFits(c.m_filename) ? c.lockProfile(errortext) : 1;
    if (rc == 0)
        rc = setter(c.m_user, SECTION, c.m_virtualhost.c_str(), c.m_filename, errortext, ERROR_TEXT_SIZE,
                    &obstacleline);
    if (rc != 0)
        writeFailed("Error setting trace file name (", errortext, ")", obstacleline);
    c.m_commandstring.assign(prefix);
    c.m_commandstring.append(c.m_filename);
    return rc;
}

}  // namespace

int Console::configTraceFilename()
{
    return setFileName(*this, &Configuration::setTraceFileName, "CONFIG TRACE FILENAME ");
}

int Console::configProfileFilename()
{
    return setFileName(*this, &Configuration::setProfileFileName, "PROFILE FILENAME ");
}

int Console::lockProfile(char* errortext)
{
    if (otherUser())
        return 0;
    try {
        m_profileLock.acquire(m_virtualhost);
        return 0;
    } catch (const kub::exception& e) {
        char text[Configuration::RECORD_ERROR_SIZE];
        RTE_ProfilePathError(e, text);
        Basis::strncpy(errortext, text, ERROR_TEXT_SIZE);
        return 1;
    }
}

int Console::attachToSharedMemory(TraceSharedMemory& sharedMemory)
{
    if (otherUser()) {
        err() << "Change settings for other user not supported (use 'su' command)." << kub::endl;
        return 1;
    }
    try {
        // A slot is read, changed and written; a global re-read request is
        // one atomic count and needs no turn of its own.
        if (changesSettings() && m_pidpresent)
            m_profileLock.acquire(m_virtualhost);
        sharedMemory.attach(SECTION, m_virtualhost.c_str());
        return 0;
    } catch (const kub::exception& e) {
        kub::ostream& out = err();
        out << "Error opening shared memory: ";
        // Without a registered exception the caught one's messages are
        // expanded: its what() is the bare template with its placeholders.
        const kub::exception* registered = kub::exception::get_first_registered();
        const kub::exception& shown = registered != nullptr ? *registered : e;
        if (shown.begin() == shown.end())
            out << e.what();
        for (kub::message_iterator it = shown.begin(); it != shown.end(); ++it)
            it->expand(out);
        out << ", aborting." << kub::endl;
        e.mark_processed();
        return 1;
    }
}

int Console::getCurrentFlags(TraceSharedMemory& sharedMemory, TraceFlags& flags)
{
    char text[TraceSharedMemory::FLAGS_SIZE] = "";
    if (!sharedMemory.getCurrentFlags(m_pid, text)) {
        char errortext[ERROR_TEXT_SIZE] = "";
        if (Configuration::getTraceFlags(m_user, SECTION, m_virtualhost.c_str(), text, TraceSharedMemory::FLAGS_SIZE,
                                         errortext, ERROR_TEXT_SIZE) != 0) {
            err() << "Error getting configuration default (" << errortext << ")." << kub::endl;
            return 1;
        }
    }
    flags = TraceFlags(text);
    return 0;
}

int Console::setTraceFlags(TraceSharedMemory& sharedMemory, TraceFlags& traceflags)
{
    const kub::string text = traceflags.toString();
    return writeSlot(*this, sharedMemory, text.c_str());
}

}  // namespace MERVAK
