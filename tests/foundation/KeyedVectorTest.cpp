/*
 * Checks a container that keeps items by position as well as by key, and a small holder of integer
 * flags. The container tests fill a fresh JNVector, then look at it by position (At, IndexOf) and
 * by key (Get, Keys), so positions that fall out of step with the keys show up. The flag test runs
 * one object through a fixed chain of changes, where each expected value depends on the steps
 * before it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/base/CStateUtil.h"
#include "foundation/base/JNVector.h"

namespace {

TEST(JNVectorTest, ItemsKeepInsertionOrderKeysComeInKeyOrder) {
    JNVector<std::wstring, int> v;
    v.Set(L"b", 1);
    v.Set(L"a", 2);
    v.Set(L"c", 3);
    ASSERT_EQ(v.Size(), 3u);
    EXPECT_EQ(v.At(0), 1);
    EXPECT_EQ(v.At(1), 2);
    EXPECT_EQ(v.At(2), 3);
    EXPECT_EQ(v.Keys(), (std::vector<std::wstring>{L"a", L"b", L"c"}));

    v.Set(L"a", 20);  // known key: replaced in place
    EXPECT_EQ(v.Size(), 3u);
    EXPECT_EQ(v.IndexOf(L"a"), 1);
    EXPECT_EQ(v.Get(L"a"), 20);
}

TEST(JNVectorTest, MissingKeyThrowsWideTextAndIndexIsMinusOne) {
    JNVector<std::wstring, std::shared_ptr<int>> v;
    v.Set(L"x", std::make_shared<int>(1));
    EXPECT_EQ(v.IndexOf(L"y"), -1);
    // Get throws a bare wide string, not a std::exception, so only a handler for const wchar_t*
    // catches it.
    try {
        v.Get(L"y");
        FAIL() << "no exception";
    } catch (const wchar_t* text) {
        EXPECT_STREQ(text, L"call JNVector<KEY, VALUE>::Get(KEY key):\n在数组中找不到对应的key");
    }
}

TEST(JNVectorTest, RemovingRenumbersLaterPositions) {
    JNVector<std::wstring, std::wstring> v;
    v.Set(L"k1", L"one");
    v.Set(L"k2", L"two");
    v.Set(L"k3", L"three");
    // Taking out position 0 moves k2 from 1 to 0 and k3 from 2 to 1.
    v.Remove(L"k1");
    ASSERT_EQ(v.Size(), 2u);
    EXPECT_EQ(v.IndexOf(L"k2"), 0);
    EXPECT_EQ(v.IndexOf(L"k3"), 1);
    EXPECT_EQ(v.Get(L"k2"), L"two");
    EXPECT_EQ(v.Get(L"k3"), L"three");
    EXPECT_EQ(v.IndexOf(L"k1"), -1);

    v.RemoveAt(2);  // at the size: nothing
    v.Remove(L"absent");
    EXPECT_EQ(v.Size(), 2u);

    v.RemoveAt(1);  // the last one: earlier positions untouched
    EXPECT_EQ(v.Keys(), (std::vector<std::wstring>{L"k2"}));
    EXPECT_EQ(v.At(0), L"two");

    v.Set(L"k4", L"four");  // appended after a removal: positions stay consistent
    EXPECT_EQ(v.IndexOf(L"k4"), 1);
    v.Clear();
    EXPECT_EQ(v.Size(), 0u);
    EXPECT_TRUE(v.Keys().empty());
    EXPECT_EQ(v.IndexOf(L"k2"), -1);
}

TEST(StateUtilTest, FlagOperations) {
    CStateUtil s;
    EXPECT_EQ(s.GetState(), 0);
    EXPECT_TRUE(s.HasState(0));
    s.AddState(1);
    // HasState needs all bits of the mask: with 1 set, 3 still lacks bit 2.
    EXPECT_FALSE(s.HasState(3));
    EXPECT_TRUE(s.HasState(1));
    s.AddState(2);
    EXPECT_TRUE(s.HasState(3));
    EXPECT_EQ(s.RemoveState(1), 2);
    CStateUtil copy(s);
    EXPECT_EQ(copy.GetState(), 2);
    // SetState replaces the whole value, so 2 becomes 8 and not 10.
    s.SetState(8);
    EXPECT_EQ(s.GetState(), 8);
    EXPECT_EQ(copy.GetState(), 2);
}

}  // namespace
