// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/OptionsFile.h"

#include "config/ConfigContext.h"
#include "config/IniReader.h"
#include "crypto/EncryptedFiles.h"
#include "platform/FileIo.h"
#include "platform/TextLines.h"

#include <QFileInfo>
#include <variant>
#include <vector>

namespace qp::config {

using namespace Qt::Literals::StringLiterals;

namespace {

const QString kSection = u"Options"_s;

using Ref = std::variant<bool*, int*, QString*, std::uint8_t*>;
// Ties a key of the file to a field. The pointer leads into the Options object passed to
// entries(), so an entry is good only while that object lives, and the pointer's type decides how
// the value is read and written.
struct Entry {
    QString key;
    Ref ref;
};

// Every option in the order of the file. "NewFile" is the validity marker and has no field.
std::vector<Entry> entries(Options& o) {
    return {
        {u"sihelp"_s, &o.sihelp},
        {u"CheckSPAM"_s, &o.CheckSPAM},
        {u"BanishNonWestern"_s, &o.BanishNonWestern},
        {u"BanishExecutables"_s, &o.BanishExecutables},
        {u"avoidOneLineWithLink"_s, &o.avoidOneLineWithLink},
        {u"avoidMesageWithNoBody"_s, &o.avoidMesageWithNoBody},
        {u"CorpusLimit"_s, &o.CorpusLimit},
        {u"DelSpamAfter"_s, &o.DelSpamAfter},
        {u"AvoidExt"_s, &o.AvoidExt},
        {u"AvoidExtList"_s, &o.AvoidExtList},
        {u"DelTrashAfter"_s, &o.deleteTrashAfter},
        {u"ACEmailTime"_s, &o.autocheckemailtime},
        {u"ACWhileinSTray"_s, &o.autocheckemail},
        {u"PlaySoundOnNM"_s, &o.playsoundonNewMail},
        {u"PlaySoundFile"_s, &o.playsoundfile},
        {u"AskForRSAText"_s, &o.askForRSAText},
        {u"SwitchPanes"_s, &o.switchPanes},
        {u"KeepArchiveExpanded"_s, &o.KeepArchiveExpanded},
        {u"minimizeInsteadClosing"_s, &o.minimizeInsteadClosing},
        {u"NotifyMethod"_s, &o.notifyMethod},
        {u"GetMessagesAtStartUp"_s, &o.GetMessagesAtStartUp},
        {u"SeePics"_s, &o.verImages},
        {u"plainOrHTML"_s, &o.plainOrHTML},
        {u"PlainFormat"_s, &o.plainformat},
        {u"AutoCheckIMAP"_s, &o.autoCheckIMAP},
        {u"ShowAtaImages"_s, &o.showImageAttachmentsInBody},
        {u"HideSubject"_s, &o.hideSubject},
        {u"FakeSubject"_s, &o.fakeSubject},
        {u"HideSender"_s, &o.hideSender},
        {u"FakeSender"_s, &o.fakeSender},
        {u"TimeOut"_s, &o.timeout},
        {u"Styles"_s, &o.VCStyle},
        {u"SaveRepliesInOriginFolder"_s, &o.saveRepliesInOriginFolder},
        {u"_closeOnSuspend"_s, &o.closeOnSuspend},
        {u"SortCol"_s, &o.SortCol},
        {u"SortOrder"_s, &o.SortOrder},
        {u"DTextFSize"_s, &o.DTextFSize},
        {u"DHTMLFSize"_s, &o.DHTMLFSize},
        {u"DTextFName"_s, &o.DTextFName},
        {u"DHTMLFName"_s, &o.DHTMLFName},
        {u"ActiveKey"_s, &o.ActiveKey},
        {u"MExt"_s, &o.MExt},
        {u"FontZoom"_s, &o.FontZoom},
        {u"BadPas"_s, &o.BadPas},
        {u"BadTime"_s, &o.BadTime},
        {u"Maximized"_s, &o.screen.maximized},
        {u"SW"_s, &o.screen.width},
        {u"SH"_s, &o.screen.height},
        {u"SOTop"_s, &o.screen.top},
        {u"SOLeft"_s, &o.screen.left},
        {u"SOPLW"_s, &o.screen.PanelLeftWidth},
        {u"SOPTH"_s, &o.screen.pnltopHeight},
        {u"DefaultAccount"_s, &o.DefaultAccount},
    };
}

// An empty value reads as missing and would bring back the default text. These two fields are
// therefore stored as "-" when empty, so that a blank one survives saving and loading.
bool isDashText(const QString& key) {
    return key == u"FakeSubject"_s || key == u"FakeSender"_s;
}
// The two panel sizes are left out, so they are read even when the window is maximized.
bool isGeometry(const QString& key) {
    return key == u"SW"_s || key == u"SH"_s || key == u"SOTop"_s || key == u"SOLeft"_s;
}

// The table's defaults; an existing file that lacks minimizeInsteadClosing reads it as true.
Options tableDefaults() {
    Options o;
    o.fakeSender = u"Anonymous Sender <anonymous@example.com>"_s;
    return o;
}

// Works on a local object and assigns it to ctx.options last, so a false return leaves the options
// in use unchanged and loadOptions() can go on to the backup.
bool readOptionsFile(config::ConfigContext& ctx, const QString& fileName) {
    const QString path = ctx.configPath() + fileName;
    auto plain = crypto::readEncryptedFile(path, ctx.fixedKey());
    if (!plain)
        return false;
    const QStringList lines = platform::splitLines(platform::decodeText(*plain));
    if (readIniBool(lines, kSection, u"NewFile"_s, true))
        return false;

    // The value a field has here serves below as the default for its key, so a key absent from the
    // file leaves it as it is.
    Options read = tableDefaults();
    // These two are not in the file; without the copies the assignment at the end would reset
    // them.
    read.nCuentas = ctx.options.nCuentas;
    read.RSAText = ctx.options.RSAText;
    // Read ahead of the loop because the geometry test needs it. With Maximized=-1 and SW=1024 the
    // width stays at its default of 800; with Maximized=0 it becomes 1024.
    read.screen.maximized = readIniBool(lines, kSection, u"Maximized"_s, true);
    for (const Entry& e : entries(read)) {
        if (isGeometry(e.key) && read.screen.maximized)
            continue;
        std::visit(
            [&](auto* field) {
                using T = std::remove_pointer_t<decltype(field)>;
                // The branch is chosen at compile time from the field's type. The last one serves
                // both int and std::uint8_t, hence the casts.
                if constexpr (std::is_same_v<T, bool>) {
                    *field = readIniBool(lines, kSection, e.key, *field);
                } else if constexpr (std::is_same_v<T, QString>) {
                    *field = readIniText(lines, kSection, e.key, *field);
                    if (isDashText(e.key) && *field == u"-"_s)
                        field->clear();
                } else {
                    *field = T(readIniInteger(lines, kSection, e.key, int(*field)));
                }
            },
            e.ref);
    }
    // A stored SOPLW of 120 comes back as 200; optionLines() applies the same lower limit when
    // writing.
    read.screen.PanelLeftWidth = std::max(read.screen.PanelLeftWidth, 200);
    // The name of a key is kept only while its .pubrsa file exists; otherwise no key is active.
    if (!read.ActiveKey.isEmpty() &&
        !QFileInfo::exists(ctx.configPath() + read.ActiveKey + u".pubrsa"_s))
        read.ActiveKey.clear();
    ctx.options = read;
    return true;
}

} // namespace

void setDefaultOptions(config::ConfigContext& ctx) {
    Options o = tableDefaults();
    o.nCuentas = ctx.options.nCuentas;
    o.RSAText = ctx.options.RSAText;
    // A new installation closes instead of minimising until the user chooses otherwise.
    o.minimizeInsteadClosing = false;
    ctx.options = o;
}

// False means that neither file could be used, yet ctx.options then holds a full set of defaults.
// True also covers a load from the backup, so the result does not tell which file was read.
bool loadOptions(config::ConfigContext& ctx, const QString& fileName) {
    if (readOptionsFile(ctx, fileName))
        return true;
    const QString backup = QString::fromUtf16(kOptionsBackupFile);
    // The name test keeps a failed load of the backup itself from being tried a second time.
    if (fileName != backup && QFileInfo::exists(ctx.configPath() + backup) &&
        readOptionsFile(ctx, backup))
        return true;
    setDefaultOptions(ctx);
    return false;
}

QStringList optionLines(const config::ConfigContext& ctx) {
    // A copy, because entries() needs an object it can point into for writing, and the width limit
    // must not reach ctx.options.
    Options o = ctx.options;
    o.screen.PanelLeftWidth = std::max(o.screen.PanelLeftWidth, 200);
    QStringList lines{u"[Options]"_s};
    for (const Entry& e : entries(o)) {
        // BadTime is written only along with a BadPas above 0; loading a file without it leaves
        // the field empty.
        if (e.key == u"BadTime"_s && o.BadPas <= 0)
            continue;
        QString value = std::visit(
            [&](auto* field) -> QString {
                using T = std::remove_pointer_t<decltype(field)>;
                if constexpr (std::is_same_v<T, bool>)
                    return iniBool(*field);
                else if constexpr (std::is_same_v<T, QString>)
                    return isDashText(e.key) && field->isEmpty() ? u"-"_s : *field;
                else
                    return QString::number(int(*field));
            },
            e.ref);
        lines.append(e.key + u'=' + value);
        // The marker has no entry in the table, so it is added by hand after the first option.
        // readOptionsFile() refuses a file without it, but finds it anywhere in the section.
        if (e.key == u"sihelp"_s)
            lines.append(u"NewFile=0"_s);
    }
    return lines;
}

bool saveOptions(config::ConfigContext& ctx, const QString& fileName) {
    const QByteArray plain = platform::joinLinesCp1252(optionLines(ctx));
    return crypto::writeEncryptedFile(ctx.configPath() + fileName, plain, ctx.fixedKey());
}

} // namespace qp::config
