/*
 * Keeps the firewall rules in one JSON file and turns them to and from FirewallRuleData. Load
 * reads the whole file into a fresh list. Add, RemoveFirst and Update each hand a small function
 * to Edit, which parses the current bytes, lets the function alter the list, and writes the whole
 * list back only if it returned S_OK. The Id counter travels in the same file, so it is read and
 * advanced in the same step as the rules.
 */
#include "foundation/firewall/CFirewallRuleStore.h"

#include <cerrno>
#include <memory>
#include <sstream>

#include <json/json.h>
#include <sys/stat.h>

#include "foundation/config/JsonFunctions.h"
#include "foundation/text/StringConvert.h"
#include "platform/AtomicFile.h"
#include "platform/SystemDirs.h"

namespace {

// A read-only file system counts as denied access too, so callers see one result for every case
// where writing is not permitted.
HRESULT FromErrno(int err) {
    if (err == EACCES || err == EPERM || err == EROFS) return E_ACCESSDENIED;
    return E_FAIL;
}

const HRESULT kDamaged = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

Json::Value Text(const std::wstring& text) { return Json::Value(Unicode2Utf8Str(text)); }

// The keys here must match those in FromJson. A key renamed on one side only would read as absent,
// and the field would silently fall back to its default.
Json::Value ToJson(const FirewallRuleData& r) {
    Json::Value v(Json::objectValue);
    v["Id"] = Json::Value(static_cast<Json::UInt64>(r.Id));
    v["Name"] = Text(r.Name);
    v["Description"] = Text(r.Description);
    v["ApplicationName"] = Text(r.ApplicationName);
    v["ServiceName"] = Text(r.ServiceName);
    v["Protocol"] = Json::Value(static_cast<Json::Int64>(r.Protocol));
    v["LocalPorts"] = Text(r.LocalPorts);
    v["RemotePorts"] = Text(r.RemotePorts);
    v["LocalAddresses"] = Text(r.LocalAddresses);
    v["RemoteAddresses"] = Text(r.RemoteAddresses);
    v["IcmpTypesAndCodes"] = Text(r.IcmpTypesAndCodes);
    v["Profiles"] = Json::Value(static_cast<Json::Int64>(r.Profiles));
    v["Direction"] = Json::Value(static_cast<Json::Int64>(r.Direction));
    v["Action"] = Json::Value(static_cast<Json::Int64>(r.Action));
    Json::Value interfaces(Json::arrayValue);
    for (const std::wstring& i : r.Interfaces) interfaces.append(Text(i));
    v["Interfaces"] = interfaces;
    v["InterfaceTypes"] = Text(r.InterfaceTypes);
    v["Enabled"] = Json::Value(r.Enabled);
    v["Grouping"] = Text(r.Grouping);
    v["EdgeTraversal"] = Json::Value(r.EdgeTraversal);
    return v;
}

bool ReadText(const Json::Value& v, const char* key, std::wstring& out) {
    // On a const value jsoncpp returns a null value for a missing member and inserts nothing, so
    // an explicit JSON null is treated like an absent key.
    const Json::Value& m = v[key];
    if (m.isNull()) return true;  // absent: the default
    if (!m.isString()) return false;
    out = Utf82UnicodeStr(m.asString());
    return true;
}

bool ReadLong(const Json::Value& v, const char* key, long& out) {
    const Json::Value& m = v[key];
    if (m.isNull()) return true;
    if (!m.isInt64()) return false;
    out = static_cast<long>(m.asInt64());
    return true;
}

bool ReadBool(const Json::Value& v, const char* key, bool& out) {
    const Json::Value& m = v[key];
    if (m.isNull()) return true;
    if (!m.isBool()) return false;
    out = m.asBool();
    return true;
}

// Id is the one required member; the others may be missing, but a wrong type in any of them
// rejects the rule. On false, r may be partly filled, and Parse discards it. Unknown members are
// not kept, so the next write of the file drops them.
bool FromJson(const Json::Value& v, FirewallRuleData& r) {
    // The object test must come first, because jsoncpp does not allow looking up a member by name
    // in a number, string or array.
    if (!v.isObject() || !v["Id"].isUInt64()) return false;
    r.Id = v["Id"].asUInt64();
    const Json::Value& interfaces = v["Interfaces"];
    if (!interfaces.isNull()) {
        if (!interfaces.isArray()) return false;
        for (const Json::Value& i : interfaces) {
            if (!i.isString()) return false;
            r.Interfaces.push_back(Utf82UnicodeStr(i.asString()));
        }
    }
    return ReadText(v, "Name", r.Name) && ReadText(v, "Description", r.Description) &&
           ReadText(v, "ApplicationName", r.ApplicationName) && ReadText(v, "ServiceName", r.ServiceName) &&
           ReadLong(v, "Protocol", r.Protocol) && ReadText(v, "LocalPorts", r.LocalPorts) &&
           ReadText(v, "RemotePorts", r.RemotePorts) && ReadText(v, "LocalAddresses", r.LocalAddresses) &&
           ReadText(v, "RemoteAddresses", r.RemoteAddresses) &&
           ReadText(v, "IcmpTypesAndCodes", r.IcmpTypesAndCodes) && ReadLong(v, "Profiles", r.Profiles) &&
           ReadLong(v, "Direction", r.Direction) && ReadLong(v, "Action", r.Action) &&
           ReadText(v, "InterfaceTypes", r.InterfaceTypes) && ReadBool(v, "Enabled", r.Enabled) &&
           ReadText(v, "Grouping", r.Grouping) && ReadBool(v, "EdgeTraversal", r.EdgeTraversal);
}

// The file's bytes to rules; false for a damaged file.
bool Parse(const std::string& bytes, std::vector<FirewallRuleData>& rules, uint64_t& nextId) {
    Json::Value root;
    if (!ParseJsonText(bytes, root) || !root.isObject()) return false;
    const Json::Value& list = root["rules"];
    if (!list.isArray()) return false;
    nextId = 1;
    for (const Json::Value& item : list) {
        FirewallRuleData r;
        // One bad rule makes the whole file count as damaged. Skipping it instead would delete it
        // at the next write.
        if (!FromJson(item, r)) return false;
        // Keeps nextId above every Id in use, even if the stored counter is missing or too low:
        // Ids 1, 2 and 5 give 6.
        if (r.Id >= nextId) nextId = r.Id + 1;
        rules.push_back(std::move(r));
    }
    // A higher stored counter wins. If it says 8 while the largest Id left is 5, then 6 and 7 are
    // not handed out again, so a rule object still holding the Id of a removed rule cannot change
    // a newer one.
    if (root["nextId"].isUInt64() && root["nextId"].asUInt64() > nextId) nextId = root["nextId"].asUInt64();
    return true;
}

std::string Serialize(const std::vector<FirewallRuleData>& rules, uint64_t nextId) {
    Json::Value root(Json::objectValue);
    root["nextId"] = Json::Value(static_cast<Json::UInt64>(nextId));
    Json::Value list(Json::arrayValue);
    for (const FirewallRuleData& r : rules) list.append(ToJson(r));
    root["rules"] = list;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "  ";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, root) + "\n";
}

// "/a/b/rules.json" gives "/a/b", and "/rules.json" gives "/".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

CFirewallRuleStore::CFirewallRuleStore(std::string path) : m_path(std::move(path)) {}

std::string CFirewallRuleStore::DefaultPath() { return SystemDirs::StateDir() + "/firewall-rules.json"; }

HRESULT CFirewallRuleStore::Load(std::vector<FirewallRuleData>& rules) const {
    std::string bytes;
    int err = 0;
    if (!AtomicFile::ReadAll(m_path, bytes, &err)) {
        if (err == ENOENT) {
            rules.clear();
            return S_OK;
        }
        return FromErrno(err);
    }
    // Parsing goes into a separate list, so a damaged file leaves the caller's rules as they were.
    std::vector<FirewallRuleData> read;
    uint64_t nextId = 1;
    if (!Parse(bytes, read, nextId)) return kDamaged;
    rules = std::move(read);
    return S_OK;
}

HRESULT CFirewallRuleStore::Edit(const std::function<HRESULT(std::vector<FirewallRuleData>&, uint64_t&)>& edit) {
    // The folder is made readable for everyone: the program reads the rules
    // without administrator rights.
    const std::string folder = FolderOf(m_path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        // EEXIST means another process made the folder after the stat, which is fine. Only the
        // last folder level is created. The mode given to mkdir is reduced by the umask, hence the
        // chmod that follows.
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return FromErrno(errno);
        ::chmod(folder.c_str(), 0755);
    }
    // Asked before the update, because afterwards the file exists either way; the mode is set only
    // for a newly created file.
    const bool existed = ::stat(m_path.c_str(), &st) == 0;
    HRESULT result = S_OK;
    const int err = AtomicFile::Update(m_path, [&](const std::string* current, std::string& next) {
        std::vector<FirewallRuleData> rules;
        uint64_t nextId = 1;
        // With no current file the parse is skipped, and the edit starts from an empty list and
        // nextId 1.
        if (current && !Parse(*current, rules, nextId)) {
            result = kDamaged;  // never replace a file we cannot read
            return AtomicFile::Edit::Abort;
        }
        result = edit(rules, nextId);
        // Anything but S_OK stops the write, including the success code S_FALSE, which an edit
        // returns when it changed nothing.
        if (result != S_OK) return AtomicFile::Edit::Abort;
        next = Serialize(rules, nextId);
        return AtomicFile::Edit::Write;
    });
    // The edit's own result goes before err, so an aborted edit reports its reason and not a file
    // error.
    if (result != S_OK) return result;
    if (err != 0) return FromErrno(err);
    if (!existed) ::chmod(m_path.c_str(), 0644);
    return S_OK;
}

HRESULT CFirewallRuleStore::Add(FirewallRuleData& rule) {
    return Edit([&](std::vector<FirewallRuleData>& rules, uint64_t& nextId) {
        rule.Id = nextId++;
        rules.push_back(rule);
        return S_OK;
    });
}

// removed is set before the file is written, so it has meaning only together with a success
// result.
HRESULT CFirewallRuleStore::RemoveFirst(const std::wstring& name, bool& removed) {
    removed = false;
    const HRESULT hr = Edit([&](std::vector<FirewallRuleData>& rules, uint64_t&) {
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            if (it->Name == name) {
                rules.erase(it);
                removed = true;
                return S_OK;
            }
        }
        return S_FALSE;  // nothing to change
    });
    // S_FALSE only serves to skip the write; for the caller, finding no such rule is a success
    // with removed false.
    return hr == S_FALSE ? S_OK : hr;
}

// The change is applied to the rule as the file holds it now, not to the caller's copy, so fields
// that another process changed meanwhile keep their new values.
HRESULT CFirewallRuleStore::Update(uint64_t id, const std::function<void(FirewallRuleData&)>& change) {
    return Edit([&](std::vector<FirewallRuleData>& rules, uint64_t&) {
        for (FirewallRuleData& r : rules) {
            if (r.Id == id) {
                change(r);
                // Puts the key back in case the change overwrote the whole record.
                r.Id = id;
                return S_OK;
            }
        }
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    });
}
