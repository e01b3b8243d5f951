// SPDX-License-Identifier: GPL-3.0-or-later
#include "store/DataBackup.h"

#include "config/AccountsFile.h"
#include "crypto/SymmetricCodec.h"
#include "platform/FileIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace qp::store {

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kBlock = 512;
constexpr char kManifestTitle[] = "Vextral Quillpost backup 1\n";

QString staging(const QString& dataFolder) {
    return QDir::cleanPath(dataFolder) + u".restoring"_s;
}

// An empty file beside the data folder (never inside it, or backups would carry it).
QString restoreNoticeMarker(const QString& dataFolder) {
    return QDir::cleanPath(dataFolder) + u".restored"_s;
}

// --- tar headers (POSIX ustar) ---------------------------------------------------------------

void putOctal(char* field, int width, std::int64_t value) {
    // width - 1 digits and a NUL, as tar writes them.
    for (int i = width - 2; i >= 0; --i) {
        field[i] = char('0' + (value & 7));
        value >>= 3;
    }
    field[width - 1] = '\0';
}

std::int64_t getOctal(const char* field, int width, bool& ok) {
    std::int64_t value = 0;
    int i = 0;
    while (i < width && field[i] == ' ')
        ++i;
    bool any = false;
    for (; i < width && field[i] >= '0' && field[i] <= '7'; ++i) {
        value = value * 8 + (field[i] - '0');
        any = true;
    }
    ok = any && (i == width || field[i] == '\0' || field[i] == ' ');
    return value;
}

unsigned checksumOf(const char* block) {
    unsigned sum = 0;
    for (int i = 0; i < kBlock; ++i)
        sum += (i >= 148 && i < 156) ? unsigned(' ') : static_cast<unsigned char>(block[i]);
    return sum;
}

// The header of one entry; false when the path cannot be written in ustar form.
bool makeHeader(char* block, const QByteArray& path, std::int64_t size, char type) {
    std::memset(block, 0, kBlock);
    QByteArray name = path, prefix;
    if (name.size() > 100) {
        // Split at a "/" so that the name takes at most 100 bytes and the prefix 155.
        const qsizetype cut = path.lastIndexOf('/', 155);
        if (cut <= 0 || path.size() - cut - 1 > 100)
            return false;
        prefix = path.left(cut);
        name = path.mid(cut + 1);
    }
    std::memcpy(block, name.constData(), size_t(name.size()));
    putOctal(block + 100, 8, type == '5' ? 0700 : 0600);
    putOctal(block + 108, 8, 0);
    putOctal(block + 116, 8, 0);
    putOctal(block + 124, 12, size);
    putOctal(block + 136, 12, 0);
    block[156] = type;
    std::memcpy(block + 257, "ustar", 6);
    std::memcpy(block + 263, "00", 2);
    std::memcpy(block + 345, prefix.constData(), size_t(prefix.size()));
    const unsigned sum = checksumOf(block);
    putOctal(block + 148, 7, sum);
    block[155] = ' ';
    return true;
}

struct Entry {
    QByteArray path;
    std::int64_t size = 0;
    char type = '0';
};

// Reads one header; nullopt at the end of the archive, `bad` set when it is not a header.
std::optional<Entry> readHeader(const char* block, bool& bad) {
    bad = false;
    if (std::all_of(block, block + kBlock, [](char c) { return c == '\0'; }))
        return std::nullopt;
    bool ok = false;
    const std::int64_t stored = getOctal(block + 148, 8, ok);
    if (!ok || unsigned(stored) != checksumOf(block) || std::memcmp(block + 257, "ustar", 5) != 0) {
        bad = true;
        return std::nullopt;
    }
    Entry e;
    e.size = getOctal(block + 124, 12, ok);
    if (!ok || e.size < 0) {
        bad = true;
        return std::nullopt;
    }
    e.type = block[156] == '\0' ? '0' : block[156];
    const QByteArray name(block, qsizetype(strnlen(block, 100)));
    const QByteArray prefix(block + 345, qsizetype(strnlen(block + 345, 155)));
    e.path = prefix.isEmpty() ? name : prefix + '/' + name;
    return e;
}

// A path from a backup that stays inside the folder it is unpacked into.
bool safeRelativePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(u'\0'))
        return false;
    const QStringList parts = path.split(u'/');
    return std::none_of(parts.cbegin(), parts.cend(), [](const QString& p) {
        return p.isEmpty() || p == u"."_s || p == u".."_s;
    });
}

QString hexDigest(QByteArrayView bytes) {
    return QString::fromLatin1(crypto::sha256(bytes).toHex());
}

BackupOutcome failed(const QString& why) {
    BackupOutcome o;
    o.error = why;
    return o;
}

BackupOutcome cancelledOutcome() {
    BackupOutcome o;
    o.cancelled = true;
    return o;
}

} // namespace

QString previousDataFolder(const QString& dataFolder) {
    return QDir::cleanPath(dataFolder) + u".before-restore"_s;
}

BackupOutcome writeBackup(const QString& dataFolder, const QString& target,
                          const BackupProgress& progress) {
    const QString root = QDir::cleanPath(dataFolder);
    if (!QFileInfo(root).isDir())
        return failed(u"The data folder %1 does not exist."_s.arg(root));
    // Every file and folder, in name order, so that a backup of the same data is the same file.
    // Progress counts files: their sizes would cost a look at each file before the work.
    QStringList files, folders;
    if (!platform::listTree(root, files, folders))
        return failed(u"The data folder %1 cannot be read."_s.arg(root));
    folders.sort();
    files.sort();

    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return failed(u"The backup cannot be written to %1: %2"_s.arg(target, out.errorString()));
    const QByteArray top = QString::fromUtf16(kBackupFolderName).toUtf8();
    char block[kBlock];
    // Entries gather in a buffer written a megabyte at a time: most files are a few
    // kilobytes, and three writes for each would cost more than the copying.
    QByteArray pending;
    pending.reserve(2 << 20);
    // The finished file is synced before it replaces an older one; sending what is written to
    // the disk as the backup goes keeps that last wait short.
    qint64 written = 0, handedToDisk = 0;
    const auto flushPending = [&] {
        const bool ok = pending.isEmpty() || out.write(pending) == pending.size();
        written += pending.size();
        pending.clear();
        if (ok && written - handedToDisk >= (8 << 20) && out.flush()) {
            platform::startWriteback(out.handle(), handedToDisk, written - handedToDisk);
            handedToDisk = written;
        }
        return ok;
    };
    const auto writeEntry = [&](const QByteArray& path, const QByteArray& bytes, char type) {
        if (!makeHeader(block, path, bytes.size(), type))
            return false;
        pending.append(block, kBlock);
        pending.append(bytes);
        const qsizetype pad = (kBlock - bytes.size() % kBlock) % kBlock;
        pending.append(pad, '\0');
        return pending.size() < (1 << 20) || flushPending();
    };
    BackupOutcome outcome;
    QByteArray manifest = kManifestTitle;
    for (const QString& f : folders) {
        if (!writeEntry(top + '/' + f.toUtf8() + '/', {}, '5'))
            return failed(u"The backup could not be written: %1"_s.arg(out.errorString()));
    }
    std::int64_t done = 0;
    // Files are opened within their folder, one folder open at a time (the list is sorted, so
    // a folder's files come together): no path is looked up again for every file.
    QString openedFolder;
    int folderFd = -1;
    const auto closeOpenedFolder = qScopeGuard([&] { platform::closeFolder(folderFd); });
    for (const QString& f : files) {
        const qsizetype slash = f.lastIndexOf(u'/');
        const QString folder = slash < 0 ? QString() : f.left(slash);
        if (folderFd < 0 || folder != openedFolder) {
            platform::closeFolder(folderFd);
            folderFd = platform::openFolder(folder.isEmpty() ? root : root + u'/' + folder);
            openedFolder = folder;
        }
        // The file is read straight into its place after its header, once: the bytes written
        // and the digest in the manifest are the same bytes.
        const QByteArray path = top + '/' + f.toUtf8();
        const qsizetype headerAt = pending.size();
        pending.resize(headerAt + kBlock);
        if (folderFd < 0 ||
            !platform::appendWholeFileAt(folderFd, f.mid(slash + 1).toUtf8(), pending))
            return failed(u"The file %1 cannot be read."_s.arg(f));
        const qsizetype size = pending.size() - headerAt - kBlock;
        if (!makeHeader(pending.data() + headerAt, path, size, '0'))
            return failed(u"The backup could not be written: the path %1 is too long"_s.arg(f));
        const QByteArrayView bytes(pending.constData() + headerAt + kBlock, size);
        manifest +=
            hexDigest(bytes).toLatin1() + ' ' + QByteArray::number(size) + ' ' + f.toUtf8() + '\n';
        pending.append((kBlock - size % kBlock) % kBlock, '\0');
        if (pending.size() >= (1 << 20) && !flushPending())
            return failed(u"The backup could not be written: %1"_s.arg(out.errorString()));
        done += size;
        ++outcome.files;
        if (progress && !progress(outcome.files, files.size()))
            return cancelledOutcome(); // QSaveFile drops the partial file
    }
    if (!writeEntry(top + '/' + QString::fromUtf16(kBackupManifestName).toUtf8(), manifest, '0'))
        return failed(u"The backup could not be written: %1"_s.arg(out.errorString()));
    static const char end[2 * kBlock] = {};
    pending.append(end, sizeof end);
    if (!flushPending() || !out.commit())
        return failed(u"The backup could not be written: %1"_s.arg(out.errorString()));
    outcome.ok = true;
    outcome.bytes = done;
    return outcome;
}

BackupOutcome restoreBackup(const QString& backup, const QString& dataFolder,
                            const QString& password, const BackupProgress& progress) {
    QFile in(backup);
    if (!in.open(QIODevice::ReadOnly))
        return failed(u"The backup %1 cannot be opened: %2"_s.arg(backup, in.errorString()));
    const std::int64_t total = in.size();
    const QString target = staging(dataFolder);
    QDir(target).removeRecursively();
    if (!QDir().mkpath(target))
        return failed(u"The folder %1 cannot be created."_s.arg(target));
    // Whatever goes wrong from here, what was unpacked goes and the current data stays.
    struct Cleanup {
        QString folder;
        bool keep = false;
        ~Cleanup() {
            if (!keep)
                QDir(folder).removeRecursively();
        }
    } cleanup{target};

    const QString prefix = QString::fromUtf16(kBackupFolderName) + u'/';
    const QString manifestPath = prefix + QString::fromUtf16(kBackupManifestName);
    QHash<QString, QPair<QString, std::int64_t>> unpacked; // path -> digest, size
    QSet<QString> madeFolders;
    QByteArray manifest;
    bool sawManifest = false, sawEnd = false;
    BackupOutcome outcome;
    char block[kBlock];
    const QString damaged = u"The backup is damaged or incomplete: it cannot be restored."_s;
    while (in.read(block, kBlock) == kBlock) {
        bool bad = false;
        const std::optional<Entry> entry = readHeader(block, bad);
        if (bad)
            return failed(damaged);
        if (!entry) {
            sawEnd = true;
            break;
        }
        const QString path = QString::fromUtf8(entry->path);
        if (entry->type == '5') {
            // Folders, empty ones included (special folders, saved-search folders).
            QString relative = path.mid(prefix.size());
            if (relative.endsWith(u'/'))
                relative.chop(1);
            if (!path.startsWith(prefix) || entry->size != 0 || !safeRelativePath(relative) ||
                !QDir().mkpath(target + u'/' + relative))
                return failed(damaged);
            continue;
        }
        if (entry->type != '0' || sawManifest || !path.startsWith(prefix))
            return failed(damaged);
        if (entry->size > total)
            return failed(damaged);
        QByteArray bytes = in.read(entry->size);
        if (bytes.size() != entry->size)
            return failed(damaged);
        const qint64 pad = (kBlock - entry->size % kBlock) % kBlock;
        if (pad > 0 && in.read(pad).size() != pad)
            return failed(damaged);
        if (path == manifestPath) {
            manifest = bytes;
            sawManifest = true;
            continue;
        }
        const QString relative = path.mid(prefix.size());
        if (!safeRelativePath(relative) || unpacked.contains(relative))
            return failed(damaged);
        const QString file = target + u'/' + relative;
        const QString parent = file.left(file.lastIndexOf(u'/'));
        if (!madeFolders.contains(parent)) {
            QDir().mkpath(parent);
            madeFolders.insert(parent);
        }
        QFile outFile(file);
        if (!outFile.open(QIODevice::WriteOnly) || outFile.write(bytes) != bytes.size() ||
            !outFile.flush())
            return failed(u"The backup cannot be unpacked beside the data folder (is the disk "
                          u"full?): %1"_s.arg(outFile.errorString()));
        outFile.close();
        unpacked.insert(relative, {hexDigest(bytes), bytes.size()});
        outcome.bytes += bytes.size();
        ++outcome.files;
        if (progress && !progress(in.pos(), total))
            return cancelledOutcome();
    }
    if (!sawManifest || !sawEnd || !manifest.startsWith(kManifestTitle))
        return failed(damaged);
    // Every file the manifest names, with its size and digest, and nothing else.
    const QList<QByteArray> lines =
        manifest.mid(qsizetype(std::strlen(kManifestTitle))).split('\n');
    int listed = 0;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const qsizetype a = line.indexOf(' '), b = line.indexOf(' ', a + 1);
        if (a < 0 || b < 0)
            return failed(damaged);
        const QString relative = QString::fromUtf8(line.mid(b + 1));
        const auto found = unpacked.constFind(relative);
        if (found == unpacked.cend() || found->first != QString::fromLatin1(line.left(a)) ||
            found->second != line.mid(a + 1, b - a - 1).toLongLong())
            return failed(damaged);
        ++listed;
    }
    if (listed != unpacked.size())
        return failed(damaged);
    // The backup's own accounts file must open with the password.
    const QString accounts = target + u'/' + QString::fromUtf16(config::kAccountsFile);
    if (QFileInfo::exists(accounts) && !config::accountsFileOpensWith(accounts, password))
        return failed(u"The password is not the main password of this backup."_s);

    // Checked: the current data goes aside (the one kept by an earlier restore goes for good).
    const QString current = QDir::cleanPath(dataFolder);
    const QString previous = previousDataFolder(dataFolder);
    QDir(previous).removeRecursively();
    if (QFileInfo::exists(current) && !QDir().rename(current, previous))
        return failed(u"The data folder %1 cannot be moved aside."_s.arg(current));
    if (!QDir().rename(target, current)) {
        QDir().rename(previous, current);
        return failed(u"The restored data cannot be put in place of %1."_s.arg(current));
    }
    cleanup.keep = true;
    QFile marker(restoreNoticeMarker(dataFolder));
    marker.open(QIODevice::WriteOnly); // only a notice: the restore stands without it
    outcome.ok = true;
    return outcome;
}

bool undoRestore(const QString& dataFolder) {
    const QString current = QDir::cleanPath(dataFolder);
    const QString previous = previousDataFolder(dataFolder);
    if (!QFileInfo(previous).isDir())
        return false;
    const QString restored = current + u".undone"_s;
    QDir(restored).removeRecursively();
    if (QFileInfo::exists(current) && !QDir().rename(current, restored))
        return false;
    if (!QDir().rename(previous, current)) {
        QDir().rename(restored, current);
        return false;
    }
    QDir(restored).removeRecursively();
    QFile::remove(restoreNoticeMarker(dataFolder));
    return true;
}

bool dropPreviousDataFolder(const QString& dataFolder) {
    return QDir(previousDataFolder(dataFolder)).removeRecursively();
}

bool takeRestoreNotice(const QString& dataFolder) {
    return QFile::remove(restoreNoticeMarker(dataFolder));
}

} // namespace qp::store
