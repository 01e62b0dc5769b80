// A get of the record store over a data file of 10,000 records, the wanted
// one last, against a plain buffered walk of the same file (stdio, each
// record's header read and the rest of it read past), measured in the same
// run. Prints the time per call of both and get / walk (the goal: at most
// 1.5). Not a test: it never fails on a figure.
#include "timing.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "Interfaces/SecureStore/impl/nuvodols_copy.h"
#include "Interfaces/SecureStore/impl/nuvodols_ops.h"

namespace {

const int kRecords = 10000;

std::string keyOf(int i)
{
    return "KVX/MERVAK/K" + std::to_string(i);
}

// Records as a put writes them, each with its HMAC; the last is the wanted one.
bool makeStore(const std::string& data)
{
    FILE* f = fopen(data.c_str(), "w+b");
    if (f == nullptr)
        return false;
    nuvo_dols_rc rc = NUVO_DOLS_RC_OK;
    for (int i = 0; i < kRecords && rc == NUVO_DOLS_RC_OK; ++i) {
        nuvodolsDataHeader header;
        memset(&header, 0, sizeof header);
        nuvodols_recordKeyField(header.recordIdentifierA7, keyOf(i).c_str());
        nuvodols_getEnvironmentInfo(&header.environmentInfo);
        header.isStoredAsPlaintext = 1;
        const char value[] = "SQL=ON,TIMING=OFF,PACKET=1000";
        rc = nuvodols_appendRecord(f, &header, reinterpret_cast<const QOR_RAW*>(value), sizeof value - 1, "append");
    }
    return fclose(f) == 0 && rc == NUVO_DOLS_RC_OK;
}

size_t get(const char* key)
{
    TOVI_NUvoDOLsGetRecordAPI* api = TOVI_NUvoDOLsGetRecordAPIGet();
    api->in_pKey = key;
    TOVI_NUvoDOLsGetRecord(api);
    const size_t found = api->out_pProcessingInfo->rc == NUVO_DOLS_RC_OK ? strlen(api->out_pValue) : 0;
    TOVI_NUvoDOLsGetRecordAPIRelease(api);
    return found;
}

// The reference: every record's header, its key compared, the rest read past.
size_t plainWalk(const std::string& data, const char* key)
{
    FILE* f = fopen(data.c_str(), "rb");
    if (f == nullptr)
        return 0;
    char field[64];
    memset(field, ' ', sizeof field);
    memcpy(field, key, strlen(key));
    unsigned char record[256];
    size_t matches = 0;
    while (fread(record, 1, 24, f) == 24) {
        const uint32_t length = (uint32_t(record[12]) << 24) | (uint32_t(record[13]) << 16) |
            (uint32_t(record[14]) << 8) | record[15];
        if (length < 24 || length > sizeof record || fread(record + 24, 1, length - 24, f) != length - 24)
            break;
        matches += memcmp(record + 24, field, sizeof field) == 0;
    }
    fclose(f);
    return matches;
}

}  // namespace

int main()
{
    char dir[] = "/tmp/bench_store_get.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    TOVI_NUvoDOLsSetConfiguration("KVX", dir, dir);
    const std::string data = std::string(dir) + "/DOLS_KVX.DAT";
    if (!makeStore(data)) {
        fprintf(stderr, "cannot write %s\n", data.c_str());
        return 1;
    }
    const std::string last = keyOf(kRecords - 1);
    if (get(last.c_str()) == 0 || plainWalk(data, last.c_str()) != 1) {
        fprintf(stderr, "the wanted record is not found\n");
        return 1;
    }
    const double ours = bench::bestNsPerCall([&] { bench::sink = get(last.c_str()); }, 5);
    const double walk = bench::bestNsPerCall([&] { bench::sink = plainWalk(data, last.c_str()); }, 5);
    printf("get over %d records %10.0f us   plain buffered walk %10.0f us   ratio %.2f\n", kRecords, ours / 1000,
           walk / 1000, ours / walk);
    unlink(data.c_str());
    rmdir(dir);
    return 0;
}
