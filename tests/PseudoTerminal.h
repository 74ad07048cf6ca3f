#pragma once

#include <pty.h>
#include <string>
#include <unistd.h>

// A pseudo-terminal: it opens and takes settings like a serial port, but has
// no modem lines.
class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        char name[256] = {};
        int slave = -1;
        if (openpty(&m_master, &slave, name, nullptr, nullptr) == 0) {
            ::close(slave);
            m_path = name;
        }
    }
    ~PseudoTerminal() { hangUp(); }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    const std::string &path() const { return m_path; }
    // The name as the console list gives it, such as "pts/3".
    std::string consoleName() const { return m_path.substr(std::string("/dev/").size()); }
    void hangUp()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    std::string m_path;
};
