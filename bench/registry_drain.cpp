// The trace topic registry under four threads that list it without pause
// (each key copied out, as a listing does) while a fifth registers and
// destroys a keyed topic: the worst and mean wait of destroy() and the
// listings' walk rate, against the same over a plain mutex-guarded list
// (the readers hold the mutex for a walk, the writer for the unlink),
// measured in the same run. Prints both sides and registry / list (worst
// wait, mean wait, walk rate), and the worst wait in mean walk times. A side
// stops after its rounds or after kMaxSeconds, whichever comes first, and
// says how many rounds it ran. Not a test: it never fails on a figure.
#include "timing.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/Diagnose/DiagTopic.h"

namespace {

const int kReaders = 4;
const int kTopics = 32;
const int kRounds = 20000;
const double kMaxSeconds = 20;

typedef std::chrono::steady_clock Clock;

struct Figures {
    int rounds = 0;
    double worstUs = 0;
    double meanUs = 0;
    double walksPerSecond = 0;
    double walkUs = 0;  // a walk's mean time
    double seconds = 0;
};

// One listing: every key and a newline into a line buffer.
template <class Walk>
void listOnce(Walk walk)
{
    char listing[kTopics * 16 + 64];
    size_t used = 0;
    walk([&](const char* key) {
        const size_t n = strlen(key);
        if (used + n + 1 <= sizeof listing) {
            memcpy(listing + used, key, n);
            listing[used + n] = '\n';
            used += n + 1;
        }
    });
    bench::sink = used + static_cast<unsigned char>(listing[0]);
}

// Runs the readers beside the writer's rounds; removeOne() registers one
// object and answers the time its removal took.
template <class Walk, class RemoveOne>
Figures measure(Walk walk, RemoveOne removeOne)
{
    std::atomic<bool> stop(false);
    std::atomic<int> started(0);
    std::atomic<long> walks(0);
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            ++started;
            long mine = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                listOnce(walk);
                ++mine;
            }
            walks += mine;
        });
    }
    while (started.load() != kReaders)
        std::this_thread::yield();

    Figures f;
    double total = 0;
    const Clock::time_point begin = Clock::now();
    std::chrono::duration<double> elapsed(0);
    while (f.rounds < kRounds && elapsed.count() < kMaxSeconds) {
        const double us = removeOne();
        f.worstUs = std::max(f.worstUs, us);
        total += us;
        ++f.rounds;
        elapsed = Clock::now() - begin;
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();
    f.meanUs = total / f.rounds;
    f.seconds = elapsed.count();
    f.walksPerSecond = walks.load() / elapsed.count();
    f.walkUs = walks.load() > 0 ? kReaders * elapsed.count() * 1e6 / walks.load() : 0;
    return f;
}

double microsSince(Clock::time_point start)
{
    const std::chrono::duration<double, std::micro> took = Clock::now() - start;
    return took.count();
}

// The reference: the same keys in a singly linked list under one mutex.
struct Node {
    const char* key;
    Node* next;
};

struct MutexList {
    std::mutex lock;
    Node* first = nullptr;
};

void print(const char* side, const Figures& f)
{
    printf("%-20s %5d rounds in %5.1f s   wait worst %10.1f us  mean %8.2f us   %10.0f walks/s   walk %6.2f us\n",
           side, f.rounds, f.seconds, f.worstUs, f.meanUs, f.walksPerSecond, f.walkUs);
}

}  // namespace

int main()
{
    std::vector<std::string> keys;
    for (int i = 0; i < kTopics; ++i)
        keys.push_back("Bench.Topic" + std::to_string(i));

    std::vector<Diagnose::DiagTopic> topics(kTopics);
    for (int i = 0; i < kTopics; ++i) {
        topics[i] = Diagnose::DiagTopic{0, keys[i].c_str(), "bench topic", Diagnose::DiagTopic::Kind_Trace,
                                        nullptr, nullptr, nullptr, {}};
        topics[i].init();
    }
    const Figures ours = measure(
        [](auto each) {
            for (auto it = Diagnose::DiagTopic::begin(); it != Diagnose::DiagTopic::end(); ++it)
                each(it->m_pTopicKey);
        },
        [] {
            Diagnose::DiagTopic churn{0, "Bench.Churn", "bench topic", Diagnose::DiagTopic::Kind_Trace,
                                      nullptr, nullptr, nullptr, {}};
            churn.init();
            const Clock::time_point start = Clock::now();
            churn.destroy();
            return microsSince(start);
        });
    for (Diagnose::DiagTopic& t : topics)
        t.destroy();

    MutexList list;
    std::vector<Node> nodes(kTopics + 1);
    for (int i = 0; i < kTopics; ++i) {
        nodes[i] = Node{keys[i].c_str(), list.first};
        list.first = &nodes[i];
    }
    nodes[kTopics] = Node{"Basis", nullptr};  // the runtime's own topic, last in the registry too
    nodes[0].next = &nodes[kTopics];
    const Figures theirs = measure(
        [&](auto each) {
            std::lock_guard<std::mutex> hold(list.lock);
            for (const Node* n = list.first; n != nullptr; n = n->next)
                each(n->key);
        },
        [&] {
            Node churn{"Bench.Churn", nullptr};
            {
                std::lock_guard<std::mutex> hold(list.lock);
                churn.next = list.first;
                list.first = &churn;
            }
            const Clock::time_point start = Clock::now();
            {
                std::lock_guard<std::mutex> hold(list.lock);
                Node** place = &list.first;
                while (*place != &churn)
                    place = &(*place)->next;
                *place = churn.next;
            }
            return microsSince(start);
        });

    printf("%d readers listing %d topics without pause, one writer registering and removing a topic\n", kReaders,
           kTopics + 1);
    print("registry", ours);
    print("mutex-guarded list", theirs);
    printf("registry / list: worst wait %.2f   mean wait %.2f   walk rate %.2f\n", ours.worstUs / theirs.worstUs,
           ours.meanUs / theirs.meanUs, ours.walksPerSecond / theirs.walksPerSecond);
    printf("registry's worst wait: %.1f mean walk times\n", ours.walkUs > 0 ? ours.worstUs / ours.walkUs : 0.0);
    return 0;
}
