// Feeds the seed files of a fuzz target's corpus to the target's own check, once each, in the
// normal build: the corpus is replayed by every test run without libFuzzer. A broken invariant
// aborts, so the last file named is the one that broke it.
//
//   fuzz_replay_<reader> PATH...      PATH: a seed file or a folder of them

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize);

namespace {
bool Replay(const QString &APath, int &ACount)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "fuzz replay: cannot read the seed %s: %s\n", qPrintable(APath),
                     qPrintable(file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    std::printf("%s\n", qPrintable(APath));
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), static_cast<size_t>(bytes.size()));
    ++ACount;
    return true;
}
} // namespace

int main(int argc, char **argv)
{
    int count = 0;
    bool ok = argc > 1;
    for (int i = 1; i < argc; ++i) {
        const QString path = QFile::decodeName(argv[i]);
        if (!QFileInfo(path).isDir()) {
            ok = Replay(path, count) && ok;
            continue;
        }
        const QFileInfoList seeds = QDir(path).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        if (seeds.isEmpty()) {
            std::fprintf(stderr, "fuzz replay: the corpus folder %s holds no seeds\n", qPrintable(path));
            ok = false;
        }
        for (const QFileInfo &seed : seeds)
            ok = Replay(seed.filePath(), count) && ok;
    }
    if (argc <= 1)
        std::fprintf(stderr, "usage: %s SEED_OR_FOLDER...\n", argv[0]);
    std::printf("fuzz replay: %d seeds passed the checks\n", count);
    return ok ? 0 : 1;
}
