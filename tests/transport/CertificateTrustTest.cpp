// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/net/CertificateTrust.h"

#include "crypto/EncryptedFiles.h"
#include "support/TestContext.h"

#include <gtest/gtest.h>

using namespace qp;
using namespace Qt::Literals::StringLiterals;
using transport::net::CertificateProblem;
using transport::net::CertificateTrust;

namespace {

const QString kFingerprint = u"AB:CD:EF:01"_s;

CertificateProblem problemAt(const QString& host, int port) {
    CertificateProblem p;
    p.account = u"Ann@Example.test"_s;
    p.host = host;
    p.port = port;
    p.fingerprint = kFingerprint;
    p.subject = u"mail.example.test"_s;
    p.issuer = u"Example Private CA"_s;
    p.reasons = {u"The issuer certificate of a locally looked up certificate could not be found"_s};
    return p;
}

struct Lookup {
    QString account;
    QString host;
    int port;
    QString fingerprint;
    bool accepted;
};

// Accepted once, for the host on the port where it was asked: the same certificate is the
// same decision on the host's other ports (IMAP, POP3 and SMTP share it); another certificate,
// host or account asks again.
const Lookup kLookups[] = {
    {u"ann@example.test"_s, u"mail.example.test"_s, 993, u"AB:CD:EF:01"_s, true},
    {u"ann@example.test"_s, u"mail.example.test"_s, 995, u"AB:CD:EF:01"_s, true},
    {u"ann@example.test"_s, u"mail.example.test"_s, 587, u"AB:CD:EF:01"_s, true},
    {u"ann@example.test"_s, u"MAIL.example.test"_s, 465, u"ab:cd:ef:01"_s, true},
    {u"ann@example.test"_s, u"mail.example.test"_s, 587, u"AB:CD:EF:02"_s, false},
    {u"ann@example.test"_s, u"other.example.test"_s, 993, u"AB:CD:EF:01"_s, false},
    {u"ann@example.test"_s, u"mail.example.tes"_s, 993, u"AB:CD:EF:01"_s, false},
    {u"ann@example.test"_s, u"example.test"_s, 993, u"AB:CD:EF:01"_s, false},
    {u"bob@example.test"_s, u"mail.example.test"_s, 993, u"AB:CD:EF:01"_s, false},
    {u"ann@example.test"_s, u"mail.example.test"_s, 993, QString(), false},
};

void expectLookups(CertificateTrust& trust, const char* when) {
    for (const Lookup& l : kLookups)
        EXPECT_EQ(trust.isAccepted(l.account, l.host, l.port, l.fingerprint), l.accepted)
            << when << ": " << l.host.toStdString() << ':' << l.port << ' '
            << l.fingerprint.toStdString() << ' ' << l.account.toStdString();
}

TEST(CertificateTrust, AnAcceptedCertificateHoldsForEveryPortOfItsHost) {
    test::TestContext t;
    t->setMainPassword(u"trust"_s);
    CertificateTrust trust(*t);
    EXPECT_FALSE(
        trust.isAccepted(u"ann@example.test"_s, u"mail.example.test"_s, 993, kFingerprint));
    t.prompter.answer(true);
    ASSERT_TRUE(trust.askAndRemember(problemAt(u"mail.example.test"_s, 993)));
    expectLookups(trust, "this run");

    // The next run reads the decision back from the file.
    CertificateTrust nextRun(*t);
    expectLookups(nextRun, "next run");
    EXPECT_TRUE(t.prompter.scriptUsedUp());
}

TEST(CertificateTrust, ListsWrittenBeforeAreReadForEveryPort) {
    test::TestContext t;
    t->setMainPassword(u"trust"_s);
    CertificateTrust trust(*t);
    // Lines as the list has always held them: account, host:port where asked, fingerprint. An
    // IPv6 address keeps its own colons before the port's.
    ASSERT_TRUE(
        crypto::saveEncryptedList(*t,
                                  {u"ann@example.test\tmail.example.test:143\tAB:CD:EF:01"_s,
                                   u"ann@example.test\t::1:993\tAB:CD:EF:01"_s},
                                  trust.filePath()));
    expectLookups(trust, "old file");
    EXPECT_TRUE(trust.isAccepted(u"ann@example.test"_s, u"::1"_s, 25, kFingerprint));
    EXPECT_FALSE(trust.isAccepted(u"ann@example.test"_s, u"::"_s, 25, kFingerprint));

    // A decision for another port of the same host adds its line; the old ones stay.
    t.prompter.answer(true);
    ASSERT_TRUE(trust.askAndRemember(problemAt(u"mail.example.test"_s, 465)));
    QStringList lines;
    ASSERT_TRUE(crypto::loadEncryptedList(*t, lines, trust.filePath()));
    EXPECT_EQ(lines, (QStringList{u"ann@example.test\tmail.example.test:143\tAB:CD:EF:01"_s,
                                  u"ann@example.test\t::1:993\tAB:CD:EF:01"_s,
                                  u"ann@example.test\tmail.example.test:465\tAB:CD:EF:01"_s}));
}

} // namespace
