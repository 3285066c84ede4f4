/*
 * Finds processes by joining two views of /proc on the socket inode. GetTcpPortOwners reads both
 * TCP tables, lets TcpSocketInodesOnPort collect the inodes for the port, then walks the numeric
 * process folders and compares their descriptor links with that set. ProcessName is separate and
 * turns a process id into a name. Nothing is cached, so a call shows /proc as it was while being
 * read.
 */
#include "platform/TcpPortOwners.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {

std::vector<unsigned long> TcpSocketInodesOnPort(const std::string& table, uint16_t port) {
    std::vector<unsigned long> inodes;
    std::istringstream in(table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        // "sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ..."
        std::istringstream fields(line);
        std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(fields >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
            continue;
        const size_t colon = local.rfind(':');
        if (colon == std::string::npos || colon + 1 >= local.size()) continue;
        char* end = nullptr;
        // The port is hexadecimal: "0100007F:1F90" gives 0x1F90, which is 8080. A tail that isn't
        // hexadecimal leaves *end set and the row is skipped.
        const unsigned long localPort = std::strtoul(local.c_str() + colon + 1, &end, 16);
        if (*end != '\0' || localPort != port) continue;
        const unsigned long number = std::strtoul(inode.c_str(), &end, 10);
        if (*end != '\0' || number == 0) continue;  // 0: a socket in TIME_WAIT, owned by no process
        inodes.push_back(number);
    }
    return inodes;
}

namespace {

// A file that can't be opened gives an empty string, so a system without tcp6 adds no inodes.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool IsNumber(const char* text) {
    if (!*text) return false;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

}  // namespace

std::vector<pid_t> GetTcpPortOwners(uint16_t port, const std::string& procRoot) {
    std::set<unsigned long> wanted;
    for (const char* table : {"/net/tcp", "/net/tcp6"})
        for (unsigned long inode : TcpSocketInodesOnPort(ReadAll(procRoot + table), port)) wanted.insert(inode);
    std::vector<pid_t> owners;
    // With no matching socket the costly walk over the descriptors is skipped.
    if (wanted.empty()) return owners;

    DIR* proc = opendir(procRoot.c_str());
    if (!proc) return owners;
    while (dirent* e = readdir(proc)) {
        if (!IsNumber(e->d_name)) continue;
        const std::string fdDir = procRoot + "/" + e->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (!fds) continue;  // gone, or another user's
        bool owns = false;
        while (dirent* f = readdir(fds)) {
            if (!IsNumber(f->d_name)) continue;
            char target[64];
            const ssize_t n = readlink((fdDir + "/" + f->d_name).c_str(), target, sizeof(target) - 1);
            if (n <= 0) continue;
            // readlink adds no terminator; the buffer kept one byte free for it.
            target[n] = '\0';
            unsigned long inode = 0;
            // A socket descriptor links to text such as "socket:[48213]"; links to files or pipes
            // don't match.
            if (std::sscanf(target, "socket:[%lu]", &inode) == 1 && wanted.count(inode)) {
                owns = true;
                // One match is enough, and leaving here adds the process once however many of the
                // sockets it holds.
                break;
            }
        }
        closedir(fds);
        if (owns) owners.push_back(static_cast<pid_t>(std::atol(e->d_name)));
    }
    closedir(proc);
    std::sort(owners.begin(), owners.end());
    return owners;
}

std::string ProcessName(pid_t pid, const std::string& procRoot) {
    std::string name = ReadAll(procRoot + "/" + std::to_string(pid) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
}

}  // namespace platform
