#include "AlarmCommand.h"

#include "Console.h"
#include "JsonText.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Whether a variable of windlog's environment carries a secret, or the way
// to one: its passwords, keys, passcodes and tokens, and the folder of the
// service's credentials.
bool isSecretVariable(const QByteArray &name)
{
    if (name == "CREDENTIALS_DIRECTORY")
        return true;
    if (!name.startsWith("WINDLOG_"))
        return false;
    for (const char *kind : {"_PASSWORD", "_KEY", "_PASSCODE", "_TOKEN", "_SECRET"}) {
        if (name.endsWith(kind))
            return true;
    }
    return false;
}

// The environment that a command gets: windlog's, without its secrets.
std::vector<QByteArray> commandEnvironment()
{
    std::vector<QByteArray> variables;
    for (char **variable = environ; *variable; ++variable) {
        const QByteArray entry(*variable);
        if (!isSecretVariable(entry.left(entry.indexOf('='))))
            variables.push_back(entry);
    }
    return variables;
}

std::vector<char *> pointersTo(std::vector<QByteArray> &strings)
{
    std::vector<char *> pointers;
    for (QByteArray &string : strings)
        pointers.push_back(string.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

AlarmCommand::AlarmCommand(QString program, bool atStart, Console &console)
    : m_program(QFile::encodeName(program)), m_atStart(atStart), m_console(console)
{
}

AlarmCommand::~AlarmCommand()
{
    stop();
    m_killAll = true;
    m_thread.wake();
    m_thread.wait();
}

void AlarmCommand::begin()
{
    m_thread.start([this] { run(); });
}

void AlarmCommand::alarmChanged(const AlarmChange &change)
{
    if (change.state == AlarmState::Unknown)
        return;
    if (m_known.insert(change.name).second && !m_atStart)
        return;
    std::vector<QByteArray> arguments{
        m_program,
        change.name.toUtf8(),
        AlarmStateName(change.state),
        AlarmMeasureName(change.measure),
        change.value ? QByteArray::number(*change.value, 'f', 2) : QByteArray(),
        QByteArray::number(change.threshold, 'f', 2),
        UtcMillisecondsText(change.time),
    };
    {
        const std::lock_guard lock(m_mutex);
        if (m_thread.stopRequested())
            return;
        m_queued[change.name].push_back(std::move(arguments));
    }
    m_thread.wake();
}

void AlarmCommand::stop()
{
    m_thread.requestStop();
}

bool AlarmCommand::finish(Clock::time_point deadline)
{
    if (m_thread.waitUntil(deadline))
        return true;
    // A command still running would hold the end up: it goes, as the
    // service's own stop would take it.
    m_killAll = true;
    m_thread.wake();
    return m_thread.waitUntil(Clock::now() + std::chrono::seconds(1));
}

void AlarmCommand::tell(const QString &alarm, const QString &text)
{
    m_console.message(QStringLiteral("alarm %1: command %2").arg(alarm, text));
}

// Starts the next command of each alarm that has none running.
void AlarmCommand::startDue()
{
    std::vector<std::pair<QString, std::vector<QByteArray>>> due;
    {
        const std::lock_guard lock(m_mutex);
        if (m_thread.stopRequested())
            return;
        for (auto &[alarm, queue] : m_queued) {
            if (!queue.empty() && !m_running.count(alarm)) {
                due.emplace_back(alarm, std::move(queue.front()));
                queue.pop_front();
            }
        }
    }
    for (const auto &[alarm, arguments] : due)
        spawn(alarm, arguments);
}

void AlarmCommand::spawn(const QString &alarm, const std::vector<QByteArray> &arguments)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        tell(alarm, QStringLiteral("can't be started: %1").arg(qt_error_string(errno)));
        return;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files, pipe[1], STDERR_FILENO);
    // Nothing but those three: a descriptor that a library opened without
    // close-on-exec (the broker's connection, a socket of the page) would
    // let the command, or what it leaves running, speak as the station.
    posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a command killed for its time takes its
    // children with it; the signals as a new program has them.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<QByteArray> argumentStrings = arguments;
    std::vector<QByteArray> environmentStrings = commandEnvironment();
    const std::vector<char *> argv = pointersTo(argumentStrings);
    const std::vector<char *> envp = pointersTo(environmentStrings);
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, argv[0], &files, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe[1]);
    if (result != 0) {
        ::close(pipe[0]);
        tell(alarm, QStringLiteral("%1 can't be run: %2").arg(QFile::decodeName(m_program), qt_error_string(result)));
        return;
    }
    ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
    Running running;
    running.pid = pid;
    running.output = pipe[0];
    running.exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    running.deadline = Clock::now() + timeLimit;
    m_running.emplace(alarm, std::move(running));
}

void AlarmCommand::readOutput(const QString &alarm, Running &running)
{
    char buffer[4096];
    const ssize_t got = ::read(running.output, buffer, sizeof buffer);
    if (got > 0) {
        running.pending.append(buffer, got);
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR) || running.exitedAlready) {
        // At its end, or it has ended and what it left running holds the
        // pipe open: what comes later is no longer its.
        ::close(running.output);
        running.output = -1;
    }
    // Whole lines, and what is left at the end; a line too long is cut.
    for (qsizetype end; (end = running.pending.indexOf('\n')) >= 0 || running.pending.size() > 4096
         || (running.output < 0 && !running.pending.isEmpty());) {
        const qsizetype length = end >= 0 ? end : std::min<qsizetype>(running.pending.size(), 4096);
        m_console.message(QStringLiteral("alarm %1: %2").arg(alarm, QString::fromLocal8Bit(running.pending.left(length))));
        running.pending.remove(0, end >= 0 ? end + 1 : length);
    }
}

// Whether it has ended, reaped if so: at once where the kernel tells a
// process's end through a descriptor, else at the next look.
bool AlarmCommand::ended(Running &running, int &status)
{
    if (running.exited >= 0) {
        pollfd exited{running.exited, POLLIN, 0};
        return ::poll(&exited, 1, 0) > 0 && ::waitpid(running.pid, &status, 0) == running.pid;
    }
    return ::waitpid(running.pid, &status, WNOHANG) == running.pid;
}

void AlarmCommand::tellEnd(const QString &alarm, const Running &running, int status)
{
    if (running.killed && !m_killAll)
        tell(alarm, QStringLiteral("was killed after %1 s").arg(timeLimit.count()));
    else if (!running.killed && WIFEXITED(status) && WEXITSTATUS(status) != 0)
        tell(alarm, QStringLiteral("ended with status %1").arg(WEXITSTATUS(status)));
    else if (!running.killed && WIFSIGNALED(status))
        tell(alarm, QStringLiteral("ended by signal %1").arg(WTERMSIG(status)));
}

void AlarmCommand::run()
{
    for (;;) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_thread.stopRequested() && m_running.empty())
                break;
        }
        startDue();
        std::vector<pollfd> watched{{m_thread.wakeUp().fd(), POLLIN, 0}};
        std::vector<QString> owners{QString()};
        // Till the next deadline; a tenth of a second where an end can only
        // be looked for.
        Clock::time_point next = Clock::time_point::max();
        for (auto &[alarm, running] : m_running) {
            if (running.output >= 0) {
                watched.push_back({running.output, POLLIN, 0});
                owners.push_back(alarm);
            }
            if (running.exited >= 0) {
                watched.push_back({running.exited, POLLIN, 0});
                owners.push_back(alarm);
            } else {
                next = std::min(next, Clock::now() + std::chrono::milliseconds(100));
            }
            if (!running.killed)
                next = std::min(next, running.deadline);
        }
        int timeout = -1;
        if (next != Clock::time_point::max())
            timeout = int(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count()));
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR)
            break;
        if (watched[0].revents)
            m_thread.wakeUp().drain();
        for (std::size_t i = 1; i < watched.size(); ++i) {
            Running &running = m_running.at(owners[i]);
            if (watched[i].revents && watched[i].fd == running.output)
                readOutput(owners[i], running);
        }
        const auto now = Clock::now();
        for (auto it = m_running.begin(); it != m_running.end();) {
            Running &running = it->second;
            if (!running.killed && (now >= running.deadline || m_killAll)) {
                ::kill(-running.pid, SIGKILL);
                running.killed = true;
                if (m_killAll)
                    tell(it->first, QStringLiteral("was killed as windlog ends"));
            }
            int status = 0;
            if (!ended(running, status)) {
                ++it;
                continue;
            }
            running.exitedAlready = true;
            while (running.output >= 0) // what it wrote before it ended
                readOutput(it->first, running);
            tellEnd(it->first, running, status);
            if (running.exited >= 0)
                ::close(running.exited);
            it = m_running.erase(it);
        }
    }
}

std::unique_ptr<Output> MakeAlarmCommandOutput(const QString &program, bool atStart, Console &console)
{
    if (program.isEmpty())
        return nullptr;
    return std::make_unique<AlarmCommand>(program, atStart, console);
}
