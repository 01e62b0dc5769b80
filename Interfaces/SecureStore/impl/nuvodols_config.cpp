// Where the record store's files are: explicit values, else the profile, else
// the environment.
#include <stdlib.h>
#include <string.h>

#include "Interfaces/SecureStore/impl/nuvodols_files.h"
#include "Interfaces/SecureStore/impl/nuvodols_memory.h"
#include "Interfaces/SecureStore/impl/nuvodols_trace.h"

namespace {

// Process-wide settings; not store memory of a call, so plain heap copies.
QOR_UC* pExternalSID = nullptr;
// Looked at only while pExternalSID is set; a null or empty path then ends in
// NUVO_DOLS_RC_ENVIRONMENT, with no fallback to profile or environment.
QOR_UC* pExternalDatapath = nullptr;
QOR_UC* pExternalKeypath = nullptr;
// Goes from 0 to 1 and is not set back while the process lives.
QOR_BOOL environmentEvaluationDisabled = 0;

// Owned here and lent out without a copy by nuvodols_getConfiguration; null while nothing is
// cached.
nuvodolsConfiguration* pCachedConfiguration = nullptr;

// Indexes kParameters and the value, profile and env arrays alike, so the rows of the table must
// stand in this order.
enum { PARAM_SID, PARAM_DATAPATH, PARAM_KEYPATH, PARAM_COUNT };

// profileTrace and envTrace are used as format strings and need exactly one %s each; overrideTrace
// is printed as an argument.
struct ConfigParameter {
    const char* profileName;
    const char* envName;
    const char* profileTrace;
    const char* envTrace;
    const char* overrideTrace;
};

const ConfigParameter kParameters[PARAM_COUNT] = {
    {"QORSYSTEMNAME", "QORSYSTEMNAME", "Profile parameter \"QORSYSTEMNAME\"      = \"%s\"",
     "Environment variable \"QORSYSTEMNAME\"      = \"%s\"",
     "Configuration value \"QORSYSTEMNAME\" from profile explicitly overwritten by different value in "
     "environment variable QORSYSTEMNAME"},
    {"nuvo/dols_datapath", "NUVO_DOLS_DATAPATH", "Profile parameter \"nuvo/dols_datapath\" = \"%s\"",
     "Environment variable \"NUVO_DOLS_DATAPATH\" = \"%s\"",
     "Configuration value \"nuvo/dols_datapath\" from profile explicitly overwritten by different value in "
     "environment variable NUVO_DOLS_DATAPATH"},
    {"nuvo/dols_keypath", "NUVO_DOLS_KEYPATH", "Profile parameter \"nuvo/dols_keypath\"  = \"%s\"",
     "Environment variable \"NUVO_DOLS_KEYPATH\"  = \"%s\"",
     "Configuration value \"nuvo/dols_keypath\" from profile explicitly overwritten by different value in "
     "environment variable NUVO_DOLS_KEYPATH"},
};

// Null and empty both count as not set, so an environment variable exported without a value
// overrides nothing.
bool nonEmpty(const QOR_UC* s)
{
    return s != nullptr && s[0] != '\0';
}

// The old copy is freed first, so value must not point into it; null clears the setting.
void replaceCopy(QOR_UC** pTarget, const QOR_UC* value)
{
    free(*pTarget);
    *pTarget = value != nullptr ? strdup(value) : nullptr;
}

// "%s%sDOLS_%s.<ext>" with (dir, "/", system name).
QOR_UC* fileName(const QOR_UC* dir, const QOR_UC* sid, const char* ext)
{
    // The fixed parts need 11 bytes: "/" 1, "DOLS_" 5, "." 1, the extension 3, the terminator 1.
    // With dir "/data" and sid "ABC" the size is 29, and "/data/DOLS_ABC.DAT" uses 19 of it.
    const size_t size = strlen(dir) + strlen(sid) + 21;
    QOR_UC* name = NUVODOLS_ALLOC_U(size);
    if (name != nullptr)
        snprintf(name, size, "%s%sDOLS_%s.%s", dir, "/", sid, ext);
    return name;
}

// Data file, its backup and the lock file go below the data path, the key file and its backup
// below the key path. *ppConfig is written only on success.
nuvo_dols_rc buildConfiguration(nuvodolsConfiguration** ppConfig, const QOR_UC* sid, const QOR_UC* data,
                                const QOR_UC* key)
{
    nuvodolsConfiguration* c = NUVODOLS_ALLOC_OBJ(nuvodolsConfiguration);
    if (c == nullptr)
        return NUVO_DOLS_RC_LOW_MEMORY;
    c->pDataFile = fileName(data, sid, "DAT");
    c->pDataFileBackup = fileName(data, sid, "DA_");
    c->pLockFile = fileName(data, sid, "LCK");
    c->pKeyFile = fileName(key, sid, "KEY");
    c->pKeyFileBackup = fileName(key, sid, "KE_");
    // Tested after all five assignments, so that the release finds each pointer either null or
    // allocated, whichever allocation failed.
    if (!c->pDataFile || !c->pDataFileBackup || !c->pLockFile || !c->pKeyFile || !c->pKeyFileBackup) {
        nuvodols_releaseConfiguration(c, 1);
        return NUVO_DOLS_RC_LOW_MEMORY;
    }
    NUVODOLS_TRACE(NUVODOLS_TRC3,
                   "Configuration::\nData file        : %s\nKey file         : %s\nLock file        : %s\n"
                   "Data file backup : %s\nKey file backup  : %s\n",
                   c->pDataFile, c->pKeyFile, c->pLockFile, c->pDataFileBackup, c->pKeyFileBackup);
    *ppConfig = c;
    return NUVO_DOLS_RC_OK;
}

}  // namespace

// A null system name hands the choice back to profile and environment. A configuration already
// cached is not touched: new values count from the next build.
void TOVI_NUvoDOLsSetConfiguration(const QOR_UC* pQORSYSTEMNAME, const QOR_UC* pDatapath, const QOR_UC* pKeypath)
{
    replaceCopy(&pExternalSID, pQORSYSTEMNAME);
    replaceCopy(&pExternalDatapath, pDatapath);
    replaceCopy(&pExternalKeypath, pKeypath);
}

void nuvodols_disableEnvironmentEvaluation()
{
    environmentEvaluationDisabled = 1;
}

// Answers null for any name, so nuvodols_getConfiguration goes on to the environment unless values
// were set explicitly.
const QOR_UC* TOVI_qorgparam(const QOR_UC* /*pName*/)
{
    return nullptr;
}

// The result is either the cached block or a new one; callers pass both to
// nuvodols_releaseConfiguration with force 0, which tells them apart.
nuvo_dols_rc nuvodols_getConfiguration(nuvodolsConfiguration** ppConfig)
{
    if (pCachedConfiguration != nullptr) {
        *ppConfig = pCachedConfiguration;
        return NUVO_DOLS_RC_OK;
    }
    const QOR_UC* value[PARAM_COUNT] = {nullptr, nullptr, nullptr};
    // An empty system name also selects this branch and then fails the check at the end.
    if (pExternalSID != nullptr) {
        NUVODOLS_TRACE(NUVODOLS_TRC2, "Using explicitly set configuration data");
        value[PARAM_SID] = pExternalSID;
        value[PARAM_DATAPATH] = pExternalDatapath;
        value[PARAM_KEYPATH] = pExternalKeypath;
    } else {
        const QOR_UC* profile[PARAM_COUNT];
        const QOR_UC* env[PARAM_COUNT] = {nullptr, nullptr, nullptr};
        for (int i = 0; i < PARAM_COUNT; ++i) {
            profile[i] = TOVI_qorgparam(kParameters[i].profileName);
            NUVODOLS_TRACE(NUVODOLS_TRC3, kParameters[i].profileTrace, profile[i] ? profile[i] : "<NULL>");
        }
        if (environmentEvaluationDisabled) {
            NUVODOLS_TRACE(NUVODOLS_TRC1, "Evaluation of the environment is explicitly disabled");
        } else {
            for (int i = 0; i < PARAM_COUNT; ++i) {
                env[i] = getenv(kParameters[i].envName);
                NUVODOLS_TRACE(NUVODOLS_TRC3, kParameters[i].envTrace, env[i] ? env[i] : "<NULL>");
            }
        }
        // The system name alone decides whether the profile counts; each of its values may then be
        // replaced by a non-empty environment variable.
        if (nonEmpty(profile[PARAM_SID])) {
            NUVODOLS_TRACE(NUVODOLS_TRC2, "Configuration data read from profile");
            for (int i = 0; i < PARAM_COUNT; ++i) {
                value[i] = profile[i];
                if (nonEmpty(env[i])) {
                    // Traced only for a real conflict: profile "/a" and environment "/b" give "/b"
                    // with a trace, while a path missing from the profile is filled silently.
                    if (profile[i] != nullptr && strcmp(profile[i], env[i]) != 0)
                        NUVODOLS_TRACE(NUVODOLS_TRC1, "%s", kParameters[i].overrideTrace);
                    value[i] = env[i];
                }
            }
        } else if (nonEmpty(env[PARAM_SID]) && nonEmpty(env[PARAM_DATAPATH]) && nonEmpty(env[PARAM_KEYPATH])) {
            // Without a profile the environment counts only as a whole: one missing variable fails
            // the call.
            NUVODOLS_TRACE(NUVODOLS_TRC2, "Configuration data read from environment parameters");
            for (int i = 0; i < PARAM_COUNT; ++i)
                value[i] = env[i];
        } else {
            NUVODOLS_TRACE(NUVODOLS_TRCERR,
                           "QOR-Profile is not used; in this case, all three environment parameters QORSYSTEMNAME, "
                           "NUVO_DOLS_DATAPATH and NUVO_DOLS_KEYPATH must exist and have non-initial values");
            return NUVO_DOLS_RC_ENVIRONMENT;
        }
    }
    // Catches explicit or profile settings that lack a path; the environment branch has checked
    // its three already.
    if (!nonEmpty(value[PARAM_SID]) || !nonEmpty(value[PARAM_DATAPATH]) || !nonEmpty(value[PARAM_KEYPATH])) {
        NUVODOLS_TRACE(NUVODOLS_TRCERR,
                       "Not all configuration data (systemname, datapath, keypath) could be determined from "
                       "profile or environment");
        return NUVO_DOLS_RC_ENVIRONMENT;
    }
    return buildConfiguration(ppConfig, value[PARAM_SID], value[PARAM_DATAPATH], value[PARAM_KEYPATH]);
}

// Without force the cached block survives, since later steps of the same call still use it.
void nuvodols_releaseConfiguration(nuvodolsConfiguration* pConfig, QOR_BOOL force)
{
    if (pConfig == nullptr || (pConfig == pCachedConfiguration && !force))
        return;
    QOR_UC* names[] = {pConfig->pDataFile, pConfig->pDataFileBackup, pConfig->pKeyFile, pConfig->pKeyFileBackup,
                       pConfig->pLockFile};
    for (QOR_UC* name : names)
        if (name != nullptr)
            NUVODOLS_FREE(name);
    NUVODOLS_FREE(pConfig);
}

void nuvodols_cacheConfiguration()
{
    // Must come first: nuvodols_getConfiguration would otherwise just return the old block. If the
    // build fails nothing is cached, and the next caller builds again and gets the error code.
    nuvodols_dropCachedConfiguration();
    nuvodolsConfiguration* c = nullptr;
    if (nuvodols_getConfiguration(&c) == NUVO_DOLS_RC_OK)
        pCachedConfiguration = c;
}

void nuvodols_dropCachedConfiguration()
{
    // Pointers lent out earlier are invalid after this.
    nuvodolsConfiguration* c = pCachedConfiguration;
    pCachedConfiguration = nullptr;
    nuvodols_releaseConfiguration(c, 1);
}
