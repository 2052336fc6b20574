/*
 * Hands out handle values that each name a slot of one process-wide table, the slot holding a
 * record pointer, a kind and a 24-bit generation. handle_table_add reuses a freed slot or appends
 * one, bumps its generation and packs kind, generation and index + 1 into the value. The other
 * calls unpack the index and accept the value only when re-packing that slot's current state gives
 * the same number. A removed handle fails at once because its slot's kind is 0, and still fails
 * after reuse because the generation has moved on. One mutex guards every call.
 */
#include "platform/system/handle_table.h"

#include <mutex>
#include <vector>

namespace
{

constexpr uint32_t MAX_HANDLES = 1u << 20;

struct HandleSlot {
    void* record;
    uint32_t generation;
    uint8_t kind; // 0 while free
};

struct HandleTable {
    std::mutex lock;
    std::vector<HandleSlot> slots;
    std::vector<uint32_t> free_slots;
};

HandleTable& table()
{
    // Never destroyed: records of stock objects live for the process and must stay reachable.
    static HandleTable* t = new HandleTable();
    return *t;
}

// value = kind << 48 | generation << 24 | (index + 1)
uintptr_t handle_encode(uint32_t index, uint32_t generation, int kind)
{
    // Index + 1 keeps the low field non-zero. Since the generation is at least 1, every value is
    // at least 2^24 + 1, so it is never a small integer: slot 0, generation 1, kind 1 gives 1<<48
    // | 1<<24 | 1.
    return ((uintptr_t)kind << 48) | ((uintptr_t)(generation & 0xffffff) << 24) | (uintptr_t)(index + 1);
}

HandleSlot* slot_of(HandleTable& t, uintptr_t handle)
{
    uint32_t index = (uint32_t)(handle & 0xffffff);
    // A low field of 0 is never issued, and an index past the slots has no slot, so both are
    // refused before indexing.
    if (index == 0 || index > t.slots.size())
        return nullptr;
    HandleSlot* s = &t.slots[index - 1];
    // Comparing the whole re-encoding checks kind and generation together, and refuses any bit the
    // encoding would not set.
    if (s->kind == 0 || handle_encode(index - 1, s->generation, s->kind) != handle)
        return nullptr;
    return s;
}

} // namespace

uintptr_t handle_table_add(HandleKind kind, void* record)
{
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    uint32_t index;
    if (!t.free_slots.empty()) {
        index = t.free_slots.back();
        t.free_slots.pop_back();
    } else {
        // 2^20 slots keep index + 1 inside the 24-bit field.
        if (t.slots.size() >= MAX_HANDLES)
            return 0;
        index = (uint32_t)t.slots.size();
        t.slots.push_back(HandleSlot{nullptr, 0, 0});
    }
    HandleSlot& s = t.slots[index];
    // The generation wraps inside 24 bits and skips 0, so 0xffffff goes to 1.
    s.generation = (s.generation + 1) & 0xffffff;
    if (s.generation == 0)
        s.generation = 1;
    s.kind = (uint8_t)kind;
    s.record = record;
    return handle_encode(index, s.generation, kind);
}

void* handle_table_get(uintptr_t handle, HandleKind kind)
{
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    HandleSlot* s = slot_of(t, handle);
    if (!s || s->kind != kind)
        return nullptr;
    return s->record;
}

int handle_table_kind(uintptr_t handle)
{
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    HandleSlot* s = slot_of(t, handle);
    return s ? s->kind : 0;
}

int handle_table_remove(uintptr_t handle)
{
    HandleTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    HandleSlot* s = slot_of(t, handle);
    if (!s)
        return 0;
    s->kind = 0;
    s->record = nullptr;
    // The slot index comes from its place in the vector; freed slots are reused last freed first.
    t.free_slots.push_back((uint32_t)(s - t.slots.data()));
    return 1;
}
