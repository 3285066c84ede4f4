/*
 * Asks NetworkManager over the system D-Bus for the access points of one wireless interface and
 * turns each into a WlanNetworkEntry. ListNetworks opens its own Bus for the call, finds the
 * device object by interface name, reads the device's active point and its list of points, then
 * reads Ssid and Mode of each point. A failure at the device level returns false, while a point
 * that cannot be read is left out. The source handed to callers is a replaceable pointer, where
 * null stands for the built-in NetworkManager one.
 */
#include "platform/WlanSource.h"

#include <dbus/dbus.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace {

// Serves both as the bus name the requests go to and as the interface that GetDeviceByIpIface
// belongs to.
constexpr const char* kNm = "org.freedesktop.NetworkManager";
constexpr const char* kNmPath = "/org/freedesktop/NetworkManager";
constexpr const char* kWireless = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr const char* kAccessPoint = "org.freedesktop.NetworkManager.AccessPoint";
constexpr unsigned kModeInfrastructure = 2;  // NM_802_11_MODE_INFRA

// libdbus wants a private connection closed before its last reference is dropped, so the order of
// the two calls matters.
struct ConnectionCloser {
    void operator()(DBusConnection* c) const {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

class Bus {
public:
    explicit Bus(int timeoutMs) : m_timeoutMs(timeoutMs) {
        DBusError err;
        dbus_error_init(&err);
        // A private connection to the address as it is now (libdbus would
        // remember the first address it saw for the whole process); closing it
        // never disturbs another user of the bus.
        const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        const char* address = env && *env ? env : "unix:path=/run/dbus/system_bus_socket";
        // On failure err holds an allocated message. dbus_error_free releases it and resets err,
        // which is why the same err can be passed to dbus_bus_register below.
        DBusConnection* c = dbus_connection_open_private(address, &err);
        dbus_error_free(&err);
        if (!c) return;
        // libdbus can end the process when a bus connection drops. With that off, a lost bus only
        // makes the requests fail.
        dbus_connection_set_exit_on_disconnect(c, FALSE);
        // Owned before registration, so a failed registration closes the connection through
        // reset(). Ok() then reports false.
        m_conn.reset(c);
        if (!dbus_bus_register(c, &err)) m_conn.reset();
        dbus_error_free(&err);
    }
    bool Ok() const { return m_conn != nullptr; }

    // Takes over the request in every case, early returns included, so callers must not unref it.
    // Null means no request, no connection, an error reply or a timeout; the error text is
    // dropped.
    Message Call(DBusMessage* request) {
        Message owned(request);
        if (!request || !m_conn) return nullptr;
        DBusError err;
        dbus_error_init(&err);
        DBusMessage* reply = dbus_connection_send_with_reply_and_block(m_conn.get(), request, m_timeoutMs, &err);
        dbus_error_free(&err);
        return Message(reply);
    }

    // Properties.Get: the reply, positioned inside its variant by `inner`.
    Message GetProperty(const char* path, const char* iface, const char* name, DBusMessageIter* inner) {
        // `inner` walks memory of the reply, so it is usable only while the returned Message
        // lives. Null also covers a reply whose first argument is not a variant, and `inner` is
        // then not to be read.
        DBusMessage* m = dbus_message_new_method_call(kNm, path, "org.freedesktop.DBus.Properties", "Get");
        if (!m) return nullptr;
        dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        Message reply = Call(m);
        if (!reply) return nullptr;
        DBusMessageIter it;
        if (!dbus_message_iter_init(reply.get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT)
            return nullptr;
        dbus_message_iter_recurse(&it, inner);
        return reply;
    }

private:
    Connection m_conn;
    int m_timeoutMs;
};

// At the end of an array the argument type is DBUS_TYPE_INVALID, so false doubles as the loop end
// in ListNetworks. The path is copied into out because p points into the message.
bool ReadObjectPath(DBusMessageIter* it, std::string& out) {
    if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_OBJECT_PATH) return false;
    const char* p = nullptr;
    dbus_message_iter_get_basic(it, &p);
    out = p ? p : "";
    return true;
}

}  // namespace

// Sends three requests for the device and up to two for each point, one after another, each
// waiting up to m_timeoutMs: 10 points make up to 23 requests. Since out is cleared first, a false
// return leaves it empty.
bool NetworkManagerWlanSource::ListNetworks(const std::string& interfaceName, std::vector<WlanNetworkEntry>& out) {
    out.clear();
    Bus bus(m_timeoutMs);
    if (!bus.Ok()) return false;

    DBusMessage* m = dbus_message_new_method_call(kNm, kNmPath, kNm, "GetDeviceByIpIface");
    if (!m) return false;
    const char* name = interfaceName.c_str();
    dbus_message_append_args(m, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    Message reply = bus.Call(m);
    if (!reply) return false;
    DBusMessageIter it;
    std::string device;
    if (!dbus_message_iter_init(reply.get(), &it) || !ReadObjectPath(&it, device)) return false;

    DBusMessageIter v;
    std::string active;
    // v is reused for the next property, so the path has to be copied into active before that.
    Message activeReply = bus.GetProperty(device.c_str(), kWireless, "ActiveAccessPoint", &v);
    if (!activeReply || !ReadObjectPath(&v, active)) return false;

    Message apsReply = bus.GetProperty(device.c_str(), kWireless, "AccessPoints", &v);
    if (!apsReply || dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_ARRAY) return false;
    std::vector<std::string> points;
    DBusMessageIter arr;
    dbus_message_iter_recurse(&v, &arr);
    // The paths are copied out first; the loop below then sends its requests without depending on
    // the array iterator.
    for (std::string p; ReadObjectPath(&arr, p); dbus_message_iter_next(&arr)) points.push_back(p);

    for (const std::string& point : points) {
        WlanNetworkEntry entry;
        DBusMessageIter sv;
        Message ssidReply = bus.GetProperty(point.c_str(), kAccessPoint, "Ssid", &sv);
        if (!ssidReply || dbus_message_iter_get_arg_type(&sv) != DBUS_TYPE_ARRAY ||
            dbus_message_iter_get_element_type(&sv) != DBUS_TYPE_BYTE)
            continue;  // the point went away meanwhile
        DBusMessageIter bytes;
        dbus_message_iter_recurse(&sv, &bytes);
        const unsigned char* data = nullptr;
        int count = 0;
        // data points into ssidReply and is copied at once. An empty array leaves the ssid empty,
        // yet the entry is still listed; 40 bytes would be cut to 32.
        dbus_message_iter_get_fixed_array(&bytes, &data, &count);
        if (data && count > 0)
            entry.ssid.assign(reinterpret_cast<const char*>(data), std::min<size_t>(count, kMaxSsidBytes));
        DBusMessageIter mv;
        Message modeReply = bus.GetProperty(point.c_str(), kAccessPoint, "Mode", &mv);
        // If Mode cannot be read, the entry keeps its default of infrastructure = true.
        if (modeReply && dbus_message_iter_get_arg_type(&mv) == DBUS_TYPE_UINT32) {
            dbus_uint32_t mode = 0;
            dbus_message_iter_get_basic(&mv, &mode);
            entry.infrastructure = mode == kModeInfrastructure;
        }
        // Compares object paths, not names, so of two points with the same SSID only the one in
        // use is marked.
        entry.connected = point == active;
        out.push_back(std::move(entry));
    }
    return true;
}

namespace {
NetworkManagerWlanSource g_networkManager;
// Not owned: an installed source must outlive its use, and the reference from GetWlanSource does
// not follow a later replacement.
std::atomic<IWlanSource*> g_source{nullptr};
}  // namespace

IWlanSource& GetWlanSource() {
    IWlanSource* s = g_source.load();
    return s ? *s : g_networkManager;
}

void SetWlanSource(IWlanSource* source) { g_source.store(source); }
