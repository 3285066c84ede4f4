// fakenetworkmanager IFACE [HEXSSID:MODE:ACTIVE ...]
// Owns org.freedesktop.NetworkManager on the bus named by
// DBUS_SYSTEM_BUS_ADDRESS and answers what the Wi-Fi list asks:
// GetDeviceByIpIface (IFACE only), the wireless device's ActiveAccessPoint and
// AccessPoints, and each access point's Ssid (bytes) and Mode. Prints "ready"
// once the name is owned; runs until killed.
#include <dbus/dbus.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Plays a small part of NetworkManager's D-Bus service for one wireless device, on plain libdbus.
// main turns each command line entry into a Point with its own object path, claims the bus name
// and then answers method calls one after another in a single loop. The points don't change once
// the loop runs, so handlers can point into them. Calls are told apart by member name and object
// path, while the D-Bus interface is not compared. Each method call is answered with either a
// return or an error, both sent through Reply.
struct Point {
    std::vector<unsigned char> ssid;
    dbus_uint32_t mode = 2;
    bool active = false;
    std::string path;
};

std::vector<unsigned char> FromHex(const std::string& hex) {
    std::vector<unsigned char> out;
    // Takes two digits at a time: "4142" gives the bytes 0x41 and 0x42, and a last single digit is
    // ignored. stoul throws on a pair that doesn't start with a hex digit, which ends the program.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A pointer and not an array, because dbus_message_append_args needs the address of a const char*.
const char* kDevice = "/org/freedesktop/NetworkManager/Devices/1";

void Reply(DBusConnection* c, DBusMessage* reply) {
    // The connection keeps its own reference while the message is queued, so the caller's is
    // dropped here and reply must not be used afterwards.
    dbus_connection_send(c, reply, nullptr);
    dbus_message_unref(reply);
}

void Error(DBusConnection* c, DBusMessage* m, const char* name) {
    // The error takes its addressee and serial from m, so m must still be alive.
    Reply(c, dbus_message_new_error(m, name, "fake"));
}

// A variant holding an object path, an array of paths, bytes or a uint32.
void AppendVariant(DBusMessage* reply, char type, const std::function<void(DBusMessageIter*)>& fill,
                   const char* signature) {
    (void)type;
    DBusMessageIter it, var;
    dbus_message_iter_init_append(reply, &it);
    // signature has to describe exactly what fill appends, for example "ao" for an array of object
    // paths. The container must be closed before the message is sent.
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, signature, &var);
    fill(&var);
    dbus_message_iter_close_container(&it, &var);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string iface = argv[1];
    std::vector<Point> points;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        // "4142:2:1" has its colons at 4 and 6, which gives SSID "4142", mode "2" and active "1".
        size_t c1 = a.find(':'), c2 = a.rfind(':');
        Point p;
        p.ssid = FromHex(a.substr(0, c1));
        p.mode = static_cast<dbus_uint32_t>(std::stoul(a.substr(c1 + 1, c2 - c1 - 1)));
        p.active = a.substr(c2 + 1) == "1";
        // The first entry is argv[2], so paths count from 1 in command line order.
        p.path = "/org/freedesktop/NetworkManager/AccessPoint/" + std::to_string(i - 1);
        points.push_back(p);
    }
    DBusError err;
    dbus_error_init(&err);
    DBusConnection* c = dbus_bus_get(DBUS_BUS_SYSTEM, &err);
    if (!c) {
        std::fprintf(stderr, "fakenetworkmanager: %s\n", err.message ? err.message : "no bus");
        return 1;
    }
    // Without queueing, a name that is already taken gives another result at once instead of a
    // place in line, and "ready" is not printed.
    if (dbus_bus_request_name(c, "org.freedesktop.NetworkManager", DBUS_NAME_FLAG_DO_NOT_QUEUE, &err) !=
        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
        return 1;
    std::printf("ready\n");
    // stdout to a pipe is buffered, so without the flush a waiting test wouldn't see the line.
    std::fflush(stdout);
    // Blocks without a timeout until there is traffic, and turns false once the connection is
    // closed.
    while (dbus_connection_read_write(c, -1)) {
        // One read can bring several messages, so the queue is emptied before blocking again. Each
        // popped message belongs to this loop and needs one unref.
        while (DBusMessage* m = dbus_connection_pop_message(c)) {
            // Signals such as NameAcquired arrive here too and expect no answer.
            if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
                dbus_message_unref(m);
                continue;
            }
            // The getters can return null, from which a std::string must not be built.
            const std::string member = dbus_message_get_member(m) ? dbus_message_get_member(m) : "";
            const std::string path = dbus_message_get_path(m) ? dbus_message_get_path(m) : "";
            if (member == "GetDeviceByIpIface") {
                const char* name = nullptr;
                dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
                // name stays null if the call carries no string, and that is answered like a
                // foreign interface.
                if (!name || iface != name) {
                    Error(c, m, "org.freedesktop.NetworkManager.UnknownDevice");
                } else {
                    DBusMessage* r = dbus_message_new_method_return(m);
                    dbus_message_append_args(r, DBUS_TYPE_OBJECT_PATH, &kDevice, DBUS_TYPE_INVALID);
                    Reply(c, r);
                }
            } else if (member == "Get") {
                const char* ifaceName = nullptr;
                const char* prop = nullptr;
                // The interface name is read only to get at the property name behind it.
                dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &ifaceName, DBUS_TYPE_STRING, &prop,
                                      DBUS_TYPE_INVALID);
                const std::string property = prop ? prop : "";
                // Created before the property is known to exist; the failure branch below has to
                // release it.
                DBusMessage* r = dbus_message_new_method_return(m);
                bool ok = true;
                if (path == kDevice && property == "ActiveAccessPoint") {
                    // "/" is a valid object path and stands for no active access point. If several
                    // points are marked active, the last one wins.
                    std::string active = "/";
                    for (const Point& p : points)
                        if (p.active) active = p.path;
                    const char* s = active.c_str();
                    AppendVariant(r, 'o', [&](DBusMessageIter* v) { dbus_message_iter_append_basic(v, DBUS_TYPE_OBJECT_PATH, &s); }, "o");
                } else if (path == kDevice && property == "AccessPoints") {
                    // With no points the array is still opened and closed, so the caller gets an
                    // empty list and not an error.
                    AppendVariant(r, 'a', [&](DBusMessageIter* v) {
                        DBusMessageIter arr;
                        dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "o", &arr);
                        for (const Point& p : points) {
                            const char* s = p.path.c_str();
                            dbus_message_iter_append_basic(&arr, DBUS_TYPE_OBJECT_PATH, &s);
                        }
                        dbus_message_iter_close_container(v, &arr);
                    }, "ao");
                } else {
                    // Any other path must be that of a point; an unknown path and an unknown
                    // property both end in UnknownProperty.
                    const Point* found = nullptr;
                    for (const Point& p : points)
                        if (p.path == path) found = &p;
                    if (found && property == "Ssid") {
                        AppendVariant(r, 'a', [&](DBusMessageIter* v) {
                            DBusMessageIter arr;
                            dbus_message_iter_open_container(v, DBUS_TYPE_ARRAY, "y", &arr);
                            // libdbus wants the address of a pointer to the bytes, hence the local
                            // variable. The length is passed along, so an SSID may contain zero
                            // bytes.
                            const unsigned char* data = found->ssid.data();
                            dbus_message_iter_append_fixed_array(&arr, DBUS_TYPE_BYTE, &data,
                                                                 static_cast<int>(found->ssid.size()));
                            dbus_message_iter_close_container(v, &arr);
                        }, "ay");
                    } else if (found && property == "Mode") {
                        AppendVariant(r, 'u', [&](DBusMessageIter* v) { dbus_message_iter_append_basic(v, DBUS_TYPE_UINT32, &found->mode); }, "u");
                    } else {
                        ok = false;
                    }
                }
                if (ok) {
                    Reply(c, r);
                } else {
                    dbus_message_unref(r);
                    Error(c, m, "org.freedesktop.DBus.Error.UnknownProperty");
                }
            } else {
                Error(c, m, "org.freedesktop.DBus.Error.UnknownMethod");
            }
            // Released last, because name and prop point into m and the replies are built from it.
            dbus_message_unref(m);
        }
    }
    return 0;
}
