// Digest throughput of the ha family against coreutils (md5sum, sha1sum,
// sha256sum, sha512sum) on the same 64 MiB file, measured in the same run.
// Prints the time ratio ours / coreutils (below 1: ours is faster) and checks
// that both computed the same digest. Not a test: it never fails on a figure.
//
// Usage: bench_ha_digest [file]   (default: a generated 64 MiB file in /tmp)
// Where i386 binaries run under an emulator, our side is emulated and the
// coreutils side is not: read the ratios accordingly.
#include "kernel/krn/ha/haxx.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

const size_t kFileSize = 64u << 20;
const int kRuns = 3;

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

bool make_file(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::vector<unsigned char> chunk(1 << 20);
    uint32_t x = 2463534242u;
    for (size_t done = 0; done < kFileSize; done += chunk.size()) {
        for (unsigned char& b : chunk) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<unsigned char>(x);
        }
        if (fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
            fclose(f);
            return false;
        }
    }
    return fclose(f) == 0;
}

// Reads the file in 64 KiB pieces, as the coreutils tools do, and hashes it.
std::string ours(haHashAlgorithm_et alg, const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "cannot open";
    haxx_CTX ctx;
    haInit(&ctx, alg);
    std::vector<unsigned char> buf(64 << 10);
    ssize_t n;
    while ((n = read(fd, buf.data(), buf.size())) > 0)
        haUpdate(&ctx, buf.data(), static_cast<unsigned int>(n));
    close(fd);
    haFinal(&ctx);
    haHexEncodeDigest(&ctx);
    std::string hex(ctx.hex_encoded_digest);
    for (char& c : hex)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return hex;
}

// Runs the tool and returns the first field of its output.
std::string reference(const char* tool, const std::string& path)
{
    int out[2];
    if (pipe(out) != 0)
        return "no pipe";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string arg = path;
    char* argv[] = {const_cast<char*>(tool), &arg[0], nullptr};
    pid_t pid;
    const int rc = posix_spawnp(&pid, tool, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    if (rc != 0)
        return std::string("cannot run ") + tool;
    int status = 0;
    waitpid(pid, &status, 0);
    return text.substr(0, text.find(' '));
}

template <class F>
double best_of(F run, std::string& result)
{
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        const double t0 = now();
        result = run();
        const double t = now() - t0;
        if (t < best)
            best = t;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    std::string path = argc > 1 ? argv[1] : "/tmp/ha_digest_bench_" + std::to_string(getpid()) + ".bin";
    const bool generated = argc <= 1;
    if (generated && !make_file(path)) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    struct Case {
        haHashAlgorithm_et alg;
        const char* tool;
    };
    const Case cases[] = {{HA_ALG_MD5, "md5sum"}, {HA_ALG_SHA1, "sha1sum"}, {HA_ALG_SHA256, "sha256sum"},
                          {HA_ALG_SHA512, "sha512sum"}};
    printf("file %s, best of %d runs; ratio = our time / coreutils time\n", path.c_str(), kRuns);
    printf("%-8s %12s %12s %8s  %s\n", "digest", "ours MiB/s", "ref MiB/s", "ratio", "reference");
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        fprintf(stderr, "cannot stat %s\n", path.c_str());
        return 1;
    }
    const double mib = static_cast<double>(st.st_size) / (1 << 20);
    for (const Case& c : cases) {
        std::string mine, theirs;
        const double t_ours = best_of([&] { return ours(c.alg, path); }, mine);
        const double t_ref = best_of([&] { return reference(c.tool, path); }, theirs);
        printf("%-8s %12.1f %12.1f %8.2f  coreutils %s%s\n", haGetAlgorithmName(c.alg), mib / t_ours, mib / t_ref,
               t_ours / t_ref, c.tool, mine == theirs ? "" : "  DIGESTS DIFFER");
    }
    if (generated)
        unlink(path.c_str());
    return 0;
}
