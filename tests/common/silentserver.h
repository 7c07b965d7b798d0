#pragma once

// A server that takes connections and never answers them: a listening socket on the loopback
// interface that nobody reads. The kernel completes each connection, so a connect waits for
// the server's first word until it gives up or is cancelled.
//
//   testdb::SilentServer silent;
//   QVERIFY(silent.isListening());
//   connection.setParam("Database", silent.conninfo());

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace r200::testdb {

class SilentServer
{
public:
    SilentServer()
        : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket >= 0 && ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) == 0
            && ::listen(m_socket, 4) == 0
            && ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    bool isListening() const { return m_port != 0; }
    // What libpq understands as the database to connect to.
    QString conninfo() const { return QStringLiteral("host=127.0.0.1 port=%1 dbname=r200").arg(m_port); }

private:
    int m_socket;
    int m_port = 0;
};

} // namespace r200::testdb
