// halvorine-batch on archives: --list and a change through the package engine over many
// documents (no office), with documents per second and the program's peak memory. Run on a
// tenth of the documents as well, to show that memory does not grow with their number.
// Usage: bench_batch_scale [documents, default 10000]
#include "Packages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Measured {
    double seconds = 0;
    long peakKilobytes = 0;
};

// One run of the program with its output thrown away; its own peak resident memory.
Measured measure(const QStringList& args)
{
    QList<QByteArray> storage{QByteArray(HV_BATCH_EXE)};
    for (const QString& a : args)
        storage << QFile::encodeName(a);
    std::vector<char*> argv;
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "halvorine-batch %s failed\n", qPrintable(args.join(' ')));
        std::exit(1);
    }
    return {double(timer.nsecsElapsed()) / 1e9, usage.ru_maxrss};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(100, atoi(argv[1])) : 10000;
    QTemporaryDir dir;
    const QString base = dir.filePath("base.odt");
    makePackage(base, {"Title", "Subject", "Comments", {"one", "two"}});
    const auto tree = [&](const QString& name, int documents) {
        // A hundred documents a folder, as archives are kept.
        for (int i = 0; i < documents; ++i) {
            const QString folder = dir.filePath(QStringLiteral("%1/%2").arg(name).arg(i / 100, 3, 10, QLatin1Char('0')));
            if (i % 100 == 0)
                QDir().mkpath(folder);
            QFile::copy(base, folder + QStringLiteral("/doc-%1.odt").arg(i, 5, 10, QLatin1Char('0')));
        }
        return dir.filePath(name);
    };
    const QString small = tree("small", count / 10), large = tree("large", count);
    measure({"--list", "--json", small}); // the files in the page cache, as for the rest

    std::printf("documents: %d (and %d), %lu bytes each, no office\n", count, count / 10, ulong(QFile(base).size()));
    std::printf("%-34s %12s %14s %16s\n", "run", "documents/s", "peak memory", "memory at 1/10");
    const auto row = [&](const char* label, const QStringList& args, const QString& out) {
        const auto with = [&](const QString& folder, const QString& output) {
            QStringList a = args;
            if (!out.isEmpty()) {
                QDir(output).removeRecursively();
                QDir().mkpath(output);
                a << "-o" << output;
            }
            return measure(a << folder);
        };
        const Measured tenth = with(small, out + "-small");
        const Measured all = with(large, out);
        std::printf("%-34s %12.0f %11.1f MB %13.1f MB\n", label, count / all.seconds, all.peakKilobytes / 1024.0,
                    tenth.peakKilobytes / 1024.0);
    };
    row("--list --json, 1 job", {"--list", "--json", "-j", "1"}, {});
    row("--list --json, 2 jobs", {"--list", "--json", "-j", "2"}, {});
    row("--list (table), 2 jobs", {"--list", "-j", "2"}, {});
    row("--list --csv, 2 jobs", {"--list", "--csv", "-j", "2"}, {});
    row("change, package engine, 1 job", {"--engine", "package", "--subject", "S", "--keywords", "a, b", "-j", "1",
                                          "--report", dir.filePath("r1.jsonl")}, dir.filePath("out1"));
    row("change, package engine, 2 jobs", {"--engine", "package", "--subject", "S", "--keywords", "a, b", "-j", "2",
                                           "--report", dir.filePath("r2.jsonl")}, dir.filePath("out2"));
    return 0;
}
