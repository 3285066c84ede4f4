/*
 * Stores each input callback as a Call in one list, in order of arrival and without a lock, so
 * that a test can compare the whole sequence or pick out one kind with Of.
 */
#pragma once
// An IControlMsg that writes down every call it receives (header only: only
// tests that drive an input surface include it). UI thread, like the real one.
#include <string>
#include <vector>

#include "android/input/IControlMsg.h"

namespace testsupport {

class RecordingControlMsg : public IControlMsg {
public:
    // Unused numbers stay 0 and equality compares all fields, so a test can write a short expected
    // value: {"down", 1, 10, 20, 1080, 2400} leaves f at 0.
    struct Call {
        std::string name;
        int a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;

    void OnBackOrScreenOn(uint32_t k, int32_t x, int32_t y, int32_t w, int32_t h) override { Mouse("back", k, x, y, w, h); }
    void OnMouseDown(uint32_t k, int32_t x, int32_t y, int32_t w, int32_t h) override { Mouse("down", k, x, y, w, h); }
    void OnMouseUp(uint32_t k, int32_t x, int32_t y, int32_t w, int32_t h) override { Mouse("up", k, x, y, w, h); }
    void OnMouseMove(uint32_t k, int32_t x, int32_t y, int32_t w, int32_t h) override { Mouse("move", k, x, y, w, h); }
    void OnMouseWheel(uint32_t k, int16_t delta, int32_t x, int32_t y, int32_t w, int32_t h) override {
        // The delta takes slot b and moves x, y, w and h one further than in Mouse. It is stored
        // unsigned: -120 appears as 65416.
        calls.push_back({"wheel", static_cast<int>(k), static_cast<uint16_t>(delta), x, y, w, h});
    }
    void OnKeyDown(uint32_t vk, uint32_t repeat, uint32_t flags) override { Key("keydown", vk, repeat, flags); }
    void OnKeyUp(uint32_t vk, uint32_t repeat, uint32_t flags) override { Key("keyup", vk, repeat, flags); }
    void OnChar(uint32_t ch, uint32_t repeat, uint32_t flags) override { Key("char", ch, repeat, flags); }

    // Calls of one kind, in order.
    std::vector<Call> Of(const std::string& name) const {
        // Returns copies, which stay valid when later callbacks make `calls` grow.
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.name == name) out.push_back(c);
        return out;
    }

private:
    void Mouse(const char* n, uint32_t k, int32_t x, int32_t y, int32_t w, int32_t h) {
        calls.push_back({n, static_cast<int>(k), x, y, w, h, 0});
    }
    void Key(const char* n, uint32_t v, uint32_t r, uint32_t f) {
        calls.push_back({n, static_cast<int>(v), static_cast<int>(r), static_cast<int>(f), 0, 0, 0});
    }
};

}  // namespace testsupport
