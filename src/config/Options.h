// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>

namespace qp::config {

// Window placement kept in the options file.
// Record TScreenOptions.
struct ScreenOptions {
    bool maximized = true;
    int width = 800;
    int height = 600;
    int top = 100;
    int left = 100;
    int PanelLeftWidth = 200;
    int pnltopHeight = 200;
};

// Every option of the options file b4.ini. Fields keep the names the file and the rest of
// the client know them by; the comment gives the key where the two differ.
// Record TSOptions.
struct Options {
    bool sihelp = true;
    bool CheckSPAM = true;
    bool BanishNonWestern = false;
    bool BanishExecutables = false;
    bool avoidOneLineWithLink = true;
    bool avoidMesageWithNoBody = true;
    int CorpusLimit = 3000;
    int DelSpamAfter = 20;
    bool AvoidExt = false;
    QString AvoidExtList = QStringLiteral(".xls.doc.pdf");
    int deleteTrashAfter = 20;                                     // DelTrashAfter
    int autocheckemailtime = 7;                                    // ACEmailTime
    bool autocheckemail = true;                                    // ACWhileinSTray
    bool playsoundonNewMail = true;                                // PlaySoundOnNM
    QString playsoundfile = QStringLiteral("youHaveGotEmail.wav"); // PlaySoundFile
    bool askForRSAText = false;                                    // AskForRSAText
    bool switchPanes = false;                                      // SwitchPanes
    bool KeepArchiveExpanded = false;
    bool minimizeInsteadClosing = true;
    std::uint8_t notifyMethod = 0; // NotifyMethod
    bool GetMessagesAtStartUp = false;
    bool verImages = false; // SeePics
    std::uint8_t plainOrHTML = 2;
    bool plainformat = false;                            // PlainFormat
    bool autoCheckIMAP = false;                          // AutoCheckIMAP
    bool showImageAttachmentsInBody = true;              // ShowAtaImages
    bool hideSubject = false;                            // HideSubject
    QString fakeSubject = QStringLiteral("Latest News"); // FakeSubject
    bool hideSender = false;                             // HideSender
    QString fakeSender;                          // FakeSender; default set by setDefaultOptions
    int timeout = 5000;                          // TimeOut
    QString VCStyle = QStringLiteral("Windows"); // Styles
    bool saveRepliesInOriginFolder = false;      // SaveRepliesInOriginFolder
    bool closeOnSuspend = false;                 // _closeOnSuspend
    int SortCol = 2;
    int SortOrder = 2;
    int DTextFSize = 10;
    int DHTMLFSize = 12;
    QString DTextFName = QStringLiteral("Courier New");
    QString DHTMLFName = QStringLiteral("Georgia");
    QString ActiveKey;
    QString MExt = QStringLiteral(".eml");
    int FontZoom = 100;
    int BadPas = 0;
    QString BadTime;
    ScreenOptions screen;
    QString DefaultAccount;

    // Not stored in b4.ini.
    int nCuentas = 0; // number of accounts, kept in b3.ini as AccNumber
    QString RSAText;  // unencrypted body text of an encrypted message
};

} // namespace qp::config
