// The typed forms a code is redeemed by without a shape, and the file that issued them: one table
// for the file ledger and the database.
#ifndef TYPED_FORMS_H
#define TYPED_FORMS_H

#include "command_line.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QTest>

namespace typed_forms
{

// Batches of each section, one with a check symbol and a prefix, one
// framed, one of an own alphabet; around them, what is no code: a line
// above the first header, a line with a tab, a line cut short by a kill
// before the next batch, and one at the end.
inline const QByteArray kFile = "PREF1234\n"
                                "===2026-03-07-09-05-02===\n"
                                "QHZBWJXN\n"
                                "ZZZZ0000\n"
                                "ZZZZOOOO\n"
                                "\n\n===2026-03-07-09-05-03===\n"
                                "4417301\n"
                                "\n\n===2026-03-07-09-05-04===\n"
                                "SDVB-SW2G-XWAS\n"
                                "\n\n===2026-03-07-09-05-05===\n"
                                "SAD3S2YE34CV\n"
                                "\n\n===2026-03-07-09-05-06===\n"
                                "VIP-INRWYDIDE0\n"
                                "VIP-K2IZX0I6ZU\n"
                                "VIP-2A7Y74T3MJ\n"
                                "VIP-QCYBILK3A7\n"
                                "VIP-QC\n"
                                "\n\n===2026-03-07-09-05-07===\n"
                                "TABS\tCODE\n"
                                "\n\n"
                                "===2026-03-08-10-00-00===\r\n"
                                "VIP-ONLE-DOUX-NPNM.x\r\n"
                                "\r\n\r\n"
                                "===2026-03-08-10-00-01===\r\n"
                                "a7#x-7a#\r\n"
                                "a7#x-";

inline const QString kTime = QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");

// The columns typed, answer (a pattern of the whole line) and exitCode, and
// a row for each form.
inline void addRows()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer"); // a pattern of the whole line
    QTest::addColumn<int>("exitCode");

    const auto row = [](const char *name, const char *typed, const QString &answer, int exitCode) {
        QTest::newRow(name) << QString::fromUtf8(typed) << answer << exitCode;
    };
    const auto redeemed = [](const char *code) {
        return QRegularExpression::escape(QString::fromUtf8(code)) +
               QStringLiteral("\\t已核销\\t") + kTime;
    };
    row("section 1 as written", "QHZBWJXN", redeemed("QHZBWJXN"), kExitSuccess);
    row("section 1, lower case and a space", "qhzb wjxn", redeemed("QHZBWJXN"), kExitSuccess);
    row("section 2, O for 0", "44173O1", redeemed("4417301"), kExitSuccess);
    row("section 3 without its dashes", "sdvbsw2gxwas", redeemed("SDVB-SW2G-XWAS"), kExitSuccess);
    row("section 4, full-width", "ＳＡＤ３Ｓ２ＹＥ３４ＣＶ", redeemed("SAD3S2YE34CV"),
        kExitSuccess);
    row("exact, though a look-alike reading finds another", "ZZZZ0000", redeemed("ZZZZ0000"),
        kExitSuccess);
    row("in lower case, still one code", "zzzz0000", redeemed("ZZZZ0000"), kExitSuccess);
    row("two codes by look-alikes", "ZZZZOO00", QStringLiteral("ZZZZOO00\\t有歧义"),
        kExitNotIssued);
    row("framed, in lower case", "vip onle doux npnm.X", redeemed("VIP-ONLE-DOUX-NPNM.x"),
        kExitSuccess);
    row("own alphabet", "A7#X 7A#", redeemed("a7#x-7a#"), kExitSuccess);
    row("checked batch", "vip-k2izx0i6zu", redeemed("VIP-K2IZX0I6ZU"), kExitSuccess);
    row("not issued", "NOPE1234", QStringLiteral("NOPE1234\\t未发放"), kExitNotIssued);
    row("a line above the first header", "PREF1234", QStringLiteral("PREF1234\\t未发放"),
        kExitNotIssued);
    row("wrong check symbol", "VIP-INRWYDIDE1", QStringLiteral("VIP-INRWYDIDE1\\t校验符不对"),
        kExitNotIssued);
    row("two symbols swapped", "VIP INRWYDIED0", QStringLiteral("VIP INRWYDIED0\\t校验符不对"),
        kExitNotIssued);
    row("of no batch's form", "ABC", QStringLiteral("ABC\\t格式不对"), kExitNotIssued);
    row("a batch's last line cut short", "VIP-QC", QStringLiteral("VIP-QC\\t格式不对"),
        kExitNotIssued);
    row("the file's last line cut short", "a7#x-", QStringLiteral("a7#x-\\t格式不对"),
        kExitNotIssued);
    row("a line with a tab", "TABS CODE", QStringLiteral("TABS CODE\\t未发放"), kExitNotIssued);
    row("a header",
        "===2026-03-07-09-05-02===", QStringLiteral("===2026-03-07-09-05-02===\\t格式不对"),
        kExitNotIssued);
    row("not ASCII", "QHZBWJXÄ", QStringLiteral("QHZBWJXÄ\\t格式不对"), kExitNotIssued);
}

} // namespace typed_forms

#endif
