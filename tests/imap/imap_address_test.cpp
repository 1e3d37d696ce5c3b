#include <QtTest>

#include "imap/imap_address.h"

using ostrel::imap::MailboxProtocol;

class ImapAddressTest : public QObject {
    Q_OBJECT
private slots:
    // Readings: "host:port=tls|plain"; "-" a POP3 field, read as before; "!"
    // an IMAP field that cannot be used, whose reason never repeats it.
    void server_fields() {
        const char* rows[][2] = {{"imaps://imap.example.org", "imap.example.org:993=tls"},
                                 {"IMAPS://Mail.Example.org:1993/", "mail.example.org:1993=tls"},
                                 {"imap://mail.example.org", "mail.example.org:143=plain"},
                                 {"imap://[::1]:1143", "::1:1143=plain"},
                                 {"imaps://[2001:db8::7]", "2001:db8::7:993=tls"},
                                 {"imaps://host:", "host:993=tls"},
                                 {"imap:143", "-"},
                                 {"imaps.example.org:993", "-"},
                                 {"[::1]:2110", "-"},
                                 {"pop3s://host", "-"},
                                 {"", "-"},
                                 {"imaps://", "!"},
                                 {"imaps://::1", "!"},
                                 {"imaps://host:0", "!"},
                                 {"imaps://host:65536", "!"},
                                 {"imaps://host name", "!"},
                                 {"imaps://ann:secret@host", "!"},
                                 {"imaps://host/Archive", "!"},
                                 {"imap://host?x", "!"}};
        for (const auto& [server, reading] : rows) {
            const auto a = ostrel::imap::parse_mailbox_address(server);
            const QString got = a.protocol == MailboxProtocol::Pop3 ? "-"
                                : !a.error.isEmpty()                ? "!"
                                                                    : QString("%1:%2=%3")
                                                           .arg(a.host, QString::number(a.port),
                                                                a.implicit_tls ? "tls" : "plain");
            QVERIFY2(got == reading && !a.error.contains("secret"), server);
        }
    }
};

QTEST_APPLESS_MAIN(ImapAddressTest)
#include "imap_address_test.moc"
