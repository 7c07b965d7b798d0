#pragma once

// Servers that stop answering, as a hung host or a dead network path does while the kernel
// still acknowledges every packet (so TCP itself never notices).
//
// SilentServer takes connections and never answers them: a listening socket on the loopback
// interface that nobody reads. The kernel completes each connection, so a connect waits for
// the server's first word until it gives up or is cancelled.
//
//   testdb::SilentServer silent;
//   QVERIFY(silent.isListening());
//   connection.setParam("Database", silent.conninfo());
//
// StoppedBackend stops one session's server process (kill -STOP) while it lives; afterwards
// the process goes on and, finding its client gone, ends. The suites run as root, as the
// scripts that start the server do, so the server's processes take the signal.
//
//   testdb::StoppedBackend stopped(pid); // pg_backend_pid() of the session
//   QVERIFY2(stopped.isStopped(), stopped.error());

#include <QString>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <signal.h>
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

class StoppedBackend
{
public:
    explicit StoppedBackend(int pid)
        : m_pid(pid)
    {
        if (pid > 0 && ::kill(pid, SIGSTOP) == 0)
            m_stopped = true;
        else
            m_error = QStringLiteral("kill -STOP %1: %2").arg(pid).arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ~StoppedBackend()
    {
        if (m_stopped)
            ::kill(m_pid, SIGCONT);
    }
    StoppedBackend(const StoppedBackend &) = delete;
    StoppedBackend &operator=(const StoppedBackend &) = delete;

    bool isStopped() const { return m_stopped; }
    const char *error() const
    {
        m_errorBytes = m_error.toLocal8Bit();
        return m_errorBytes.constData();
    }

private:
    int m_pid;
    bool m_stopped = false;
    QString m_error;
    mutable QByteArray m_errorBytes;
};

} // namespace r200::testdb
