#pragma once
// A word of flag bits with overridable operations. Not locked: the owner of
// the object decides which thread touches it.
class CStateUtil {
public:
    CStateUtil() = default;
    // Virtual so that a derived loading state can be deleted through this type.
    virtual ~CStateUtil() = default;
    CStateUtil(const CStateUtil& other) = default;
    CStateUtil& operator=(const CStateUtil& other) = default;

    virtual void SetState(int value) { m_state = value; }
    virtual void AddState(int bits) { m_state |= bits; }
    // Returns the new state.
    virtual int RemoveState(int bits) {
        m_state &= ~bits;
        return m_state;
    }
    // Every given bit is set; no bits at all counts as set.
    virtual bool HasState(int bits) { return (m_state & bits) == bits; }

    int GetState() const { return m_state; }

protected:
    int m_state = 0;
};
