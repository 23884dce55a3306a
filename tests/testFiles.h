#pragma once

// Fixture files for the tests, and file permissions that hold for root too.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

// Writes `bytes` to `path`, making any missing folder on the way; false on any failure.
inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
        && file.write(bytes) == bytes.size();
}

// The bytes of `path`, or a marker that no file content can be mistaken for.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// While it lives, a process running as root has its file accesses checked as those of "nobody",
// so that permission bits refuse root as they refuse anyone (root's own user id comes back at
// the end). Any other user is left as it is.
class AsOrdinaryUser
{
public:
    AsOrdinaryUser()
    {
        if (::geteuid() != 0) {
            m_active = true;
            return;
        }
        const passwd *nobody = ::getpwnam("nobody");
        const uid_t uid = nobody ? nobody->pw_uid : 65534;
        const gid_t gid = nobody ? nobody->pw_gid : 65534;
        m_groups.resize(size_t(std::max(::getgroups(0, nullptr), 0)));
        if (::getgroups(int(m_groups.size()), m_groups.data()) < 0)
            return;
        m_wasRoot = true;
        m_active = ::setgroups(0, nullptr) == 0 && ::setegid(gid) == 0 && ::seteuid(uid) == 0;
    }
    ~AsOrdinaryUser()
    {
        if (!m_wasRoot)
            return;
        if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(m_groups.size(), m_groups.data()) != 0)
            qFatal("cannot take root's rights back");
    }
    AsOrdinaryUser(const AsOrdinaryUser &) = delete;
    AsOrdinaryUser &operator=(const AsOrdinaryUser &) = delete;
    // False when root could not give up its rights: the permissions would not be tested.
    bool isActive() const { return m_active; }

private:
    std::vector<gid_t> m_groups;
    bool m_wasRoot = false;
    bool m_active = false;
};
