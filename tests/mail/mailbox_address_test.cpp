#include <QtTest>

#include "core/data_files.h"
#include "mail/mailbox_address.h"

using namespace ostrel;

class MailboxAddressTest : public QObject {
    Q_OBJECT
private slots:
    // Readings: "host:port=tls|plain"; "-" POP3; "!" an unusable IMAP field, whose
    // reason never repeats it. Then its files' stem ("": no file may be named).
    void server_fields() {
        const char* rows[][3] = {
            {"imaps://imap.example.org", "imap.example.org:993=tls", "imaps@imap.example.org"},
            {"IMAPS://Mail.Example.org:1993/", "mail.example.org:1993=tls",
             "imaps@Mail.Example.org:1993"},
            {"imap://mail.example.org", "mail.example.org:143=plain", "imap@mail.example.org"},
            {"imap://[::1]:1143", "::1:1143=plain", "imap@[::1]:1143"},
            {"imaps://[2001:db8::7]", "2001:db8::7:993=tls", "imaps@[2001:db8::7]"},
            {"imaps://host:", "host:993=tls", "imaps@host:"},
            {"imap:143", "-", "imap:143"},
            {"imaps.example.org:993", "-", "imaps.example.org:993"},
            {"[::1]:2110", "-", "[::1]:2110"},
            {"pop3s://host", "-", ""},
            {"..", "-", ""},
            {"", "-", ""},
            {"imaps://", "!", "imaps@"},
            {"imaps://::1", "!", "imaps@::1"},
            {"imaps://host:0", "!", "imaps@host:0"},
            {"imaps://host:65536", "!", "imaps@host:65536"},
            {"imaps://host name", "!", "imaps@host name"},
            {"imaps://ann:secret@host", "!", "imaps@ann:secret@host"},
            {"imaps://host/Archive", "!", ""},
            {"imap://host?x", "!", "imap@host?x"}};
        for (const auto& [server, reading, stem] : rows) {
            const auto a = parse_mailbox_address(server);
            const QString got = a.protocol == MailboxProtocol::Pop3 ? "-"
                                : !a.error.isEmpty()                ? "!"
                                                                    : QString("%1:%2=%3")
                                                           .arg(a.host, QString::number(a.port),
                                                                a.implicit_tls ? "tls" : "plain");
            QVERIFY2(got == reading && !a.error.contains("secret"), server);
            const QString named =
                unsafe_server_name_reason(server).isEmpty() ? account_file_stem(server) : "";
            QVERIFY2(named == stem, server);
        }
    }
};

QTEST_APPLESS_MAIN(MailboxAddressTest)
#include "mailbox_address_test.moc"
