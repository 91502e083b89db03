#include "nxrun/files.h"

#include "nxrun/runtime.h"

#include <array>
#include <cstring>

namespace nx {
namespace {

// An argument list in the contract's layout.
class Args {
public:
    Args &key(KeyDescriptor &k)
    {
        KeyDescriptor *p = &k;
        return raw(&p, sizeof p);
    }
    Args &u32(uint32_t v) { return little(v, 4); }
    Args &i32(int32_t v) { return little(static_cast<uint32_t>(v), 4); }
    Args &u16(uint16_t v) { return little(v, 2); }
    std::span<const uint8_t> bytes() const { return {bytes_.data(), size_}; }

private:
    Args &little(uint32_t v, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            bytes_[size_++] = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }
    Args &raw(const void *p, size_t n)
    {
        std::memcpy(bytes_.data() + size_, p, n);
        size_ += n;
        return *this;
    }
    std::array<uint8_t, 32> bytes_{};
    size_t size_ = 0;
};

} // namespace

int Table::error() { return error_code(); }

int32_t Table::call(uint16_t code, std::span<const uint8_t> args, const std::string *string_arg,
                    std::string *text_result)
{
    clear_error();
    if (!d_.dispatch) {
        set_error(80, &d_);
        return 0;
    }
    // The driver takes its string argument and pushes its text result; whatever it leaves
    // beyond that is taken off again, so the stack is as deep afterwards as before.
    const size_t depth = string_stack_depth();
    if (string_arg)
        push_string(*string_arg);
    // Every statement passes here, most of them (NEXT above all) without arguments or a text
    // result: those cost no buffer of their own and no text.
    static constexpr std::array<uint8_t, 32> kNoArguments{};
    const int32_t result = d_.dispatch(code, &d_, args.empty() ? kNoArguments.data() : args.data());
    if (string_stack_depth() > depth) {
        std::string text = pop_string();
        while (string_stack_depth() > depth)
            pop_string();
        if (text_result)
            *text_result = std::move(text);
    } else if (text_result) {
        text_result->clear();
    }
    return result;
}

namespace {
int32_t run(Table &t, uint16_t code) { return t.call(code, {}); }
int32_t run(Table &t, uint16_t code, const Args &args) { return t.call(code, args.bytes()); }
int32_t run_string(Table &t, uint16_t code, std::string_view s, const Args &args = {})
{
    std::string arg(s);
    return t.call(code, args.bytes(), &arg);
}
std::string run_text(Table &t, uint16_t code, const Args &args = {})
{
    std::string text;
    t.call(code, args.bytes(), nullptr, &text);
    return text;
}
} // namespace

int Table::open(uint16_t mode) { return run(*this, NX_OP_OPEN, Args().u16(mode)); }
int Table::share(uint16_t mode) { return run(*this, NX_OP_SHARE, Args().u16(mode)); }
int Table::create() { return run(*this, NX_OP_CREATE); }
int Table::close() { return run(*this, NX_OP_CLOSE); }

int Table::add() { return run(*this, NX_OP_ADD); }
int Table::add(uint16_t length) { return run(*this, NX_OP_ADD_LENGTH, Args().u16(length)); }
int Table::append() { return run(*this, NX_OP_APPEND); }
int Table::append(uint16_t length) { return run(*this, NX_OP_APPEND_LENGTH, Args().u16(length)); }
int Table::put() { return run(*this, NX_OP_PUT); }
int Table::put(uint32_t pointer) { return run(*this, NX_OP_PUT_POINTER, Args().u32(pointer)); }
int Table::put(uint32_t pointer, uint16_t length)
{
    return run(*this, NX_OP_PUT_POINTER_LENGTH, Args().u32(pointer).u16(length));
}
int Table::erase() { return run(*this, NX_OP_DELETE); }

int Table::get(KeyDescriptor &key) { return run(*this, NX_OP_GET_KEY, Args().key(key)); }
int Table::get(uint32_t pointer) { return run(*this, NX_OP_GET_POINTER, Args().u32(pointer)); }
int Table::get(uint32_t pointer, uint16_t length)
{
    return run(*this, NX_OP_GET_POINTER_LENGTH, Args().u32(pointer).u16(length));
}
int Table::get(KeyDescriptor &key, uint32_t pointer)
{
    return run(*this, NX_OP_GET_KEYPOINTER, Args().key(key).u32(pointer));
}
int Table::reget(std::string_view position) { return run_string(*this, NX_OP_REGET, position); }
int Table::reget(KeyDescriptor &key, std::string_view position)
{
    return run_string(*this, NX_OP_REGET_KEY, position, Args().key(key));
}

int Table::set() { return run(*this, NX_OP_SET_FILE); }
int Table::set_file(KeyDescriptor &key) { return run(*this, NX_OP_SET_FILE_KEY, Args().key(key)); }
int Table::set(uint32_t pointer) { return run(*this, NX_OP_SET_FILE_POINTER, Args().u32(pointer)); }
int Table::set(KeyDescriptor &key) { return run(*this, NX_OP_SET_KEY, Args().key(key)); }
int Table::set(KeyDescriptor &key, KeyDescriptor &) { return run(*this, NX_OP_SET_KEY_KEY, Args().key(key)); }
int Table::set(KeyDescriptor &key, uint32_t pointer)
{
    return run(*this, NX_OP_SET_KEY_POINTER, Args().key(key).u32(pointer));
}
int Table::set(KeyDescriptor &key, KeyDescriptor &, uint32_t pointer)
{
    return run(*this, NX_OP_SET_KEY_KEY_POINTER, Args().key(key).u32(pointer));
}
int Table::reset(std::string_view position) { return run_string(*this, NX_OP_RESET_FILE, position); }
int Table::reset(KeyDescriptor &key, std::string_view position)
{
    return run_string(*this, NX_OP_RESET_KEY, position, Args().key(key));
}
int Table::next() { return run(*this, NX_OP_NEXT); }
int Table::previous() { return run(*this, NX_OP_PREVIOUS); }
int Table::skip(int32_t count) { return run(*this, NX_OP_SKIP, Args().i32(count)); }
bool Table::eof() { return run(*this, NX_OP_EOF) != 0; }
bool Table::bof() { return run(*this, NX_OP_BOF) != 0; }

std::string Table::position() { return run_text(*this, NX_OP_POSITION); }
std::string Table::position(KeyDescriptor &key) { return run_text(*this, NX_OP_POSITION_KEY, Args().key(key)); }
uint32_t Table::pointer() { return static_cast<uint32_t>(run(*this, NX_OP_POINTER)); }
uint32_t Table::pointer(KeyDescriptor &key) { return static_cast<uint32_t>(run(*this, NX_OP_POINTER_KEY, Args().key(key))); }
uint32_t Table::records() { return static_cast<uint32_t>(run(*this, NX_OP_RECORDS)); }
uint32_t Table::records(KeyDescriptor &key) { return static_cast<uint32_t>(run(*this, NX_OP_RECORDS_KEY, Args().key(key))); }
uint32_t Table::bytes() { return static_cast<uint32_t>(run(*this, NX_OP_BYTES)); }
std::string Table::name() { return run_text(*this, NX_OP_NAME); }
int Table::duplicate() { return run(*this, NX_OP_DUPLICATE_FILE); }
int Table::duplicate(KeyDescriptor &key) { return run(*this, NX_OP_DUPLICATE_KEY, Args().key(key)); }
int Table::key_number() { return run(*this, NX_OP_KEY_NUMBER); }

std::string Table::send(std::string_view command, int32_t *value)
{
    std::string arg(command), reply;
    int32_t result = call(NX_OP_SEND, {}, &arg, &reply);
    if (value)
        *value = result;
    return reply;
}
int Table::stream() { return run(*this, NX_OP_STREAM); }
int Table::flush() { return run(*this, NX_OP_FLUSH); }
int Table::hold() { return run(*this, NX_OP_HOLD); }
int Table::hold(uint16_t seconds) { return run(*this, NX_OP_HOLD_TIMED, Args().u16(seconds)); }
int Table::release() { return run(*this, NX_OP_RELEASE); }
int Table::watch() { return run(*this, NX_OP_WATCH); }
int Table::nomemo() { return run(*this, NX_OP_NOMEMO); }
int Table::lock() { return run(*this, NX_OP_LOCK); }
int Table::lock(uint16_t seconds) { return run(*this, NX_OP_LOCK_TIMED, Args().u16(seconds)); }
int Table::unlock() { return run(*this, NX_OP_UNLOCK); }
int Table::logout() { return run(*this, NX_OP_LOGOUT); }
int Table::commit() { return run(*this, NX_OP_COMMIT); }
int Table::rollback() { return run(*this, NX_OP_ROLLBACK); }

int Table::build() { return run(*this, NX_OP_BUILD_FILE); }
int Table::build(KeyDescriptor &key) { return run(*this, NX_OP_BUILD_KEY, Args().key(key)); }
int Table::build(KeyDescriptor &index, std::string_view components)
{
    return run_string(*this, NX_OP_BUILD_INDEX, components, Args().key(index));
}
int Table::empty() { return run(*this, NX_OP_EMPTY); }
int Table::pack() { return run(*this, NX_OP_PACK); }
int Table::remove() { return run(*this, NX_OP_REMOVE); }
int Table::copy(std::string_view target) { return run_string(*this, NX_OP_COPY, target); }
int Table::rename(std::string_view target) { return run_string(*this, NX_OP_RENAME, target); }

// ---- Transaction --------------------------------------------------------------------------------

Transaction::~Transaction()
{
    if (active())
        rollback();
}

int Transaction::begin(uint16_t seconds, std::initializer_list<Table *> tables)
{
    return begin(seconds, std::span<Table *const>(tables.begin(), tables.size()));
}

int Transaction::begin(uint16_t seconds, std::span<Table *const> tables)
{
    if (active()) {
        set_error(56, &tables_.front()->descriptor());
        return 56;
    }
    // Each lock is waited for at most `seconds`; the first one that cannot be had ends the
    // attempt with its error, and every lock taken so far is given back.
    std::vector<Table *> locked;
    auto give_back = [&](int code, Table *failed) {
        for (auto it = locked.rbegin(); it != locked.rend(); ++it)
            (*it)->unlock();
        set_error(code, &failed->descriptor());
        return code;
    };
    for (Table *t : tables) {
        t->lock(seconds);
        if (int code = Table::error())
            return give_back(code, t);
        locked.push_back(t);
    }
    std::vector<Table *> enlisted;
    for (Table *t : tables) {
        t->logout();
        if (int code = Table::error()) {
            for (Table *e : enlisted)
                e->rollback();
            return give_back(code, t);
        }
        enlisted.push_back(t);
    }
    tables_ = std::move(enlisted);
    clear_error();
    return 0;
}

int Transaction::commit() { return finish(true); }
int Transaction::rollback() { return finish(false); }

int Transaction::finish(bool commit)
{
    // The first COMMIT commits the whole transaction; the others only take their tables out of
    // it. Once a commit has failed the rest are rolled back, the failed table too, so that no
    // table is left in the transaction (it could neither be unlocked nor begin another).
    int first = 0;
    TableDescriptor *failed = nullptr;
    for (Table *t : tables_) {
        if (commit && !first) {
            t->commit();
            if (int code = Table::error()) {
                first = code, failed = &t->descriptor();
                t->rollback();
            }
        } else {
            t->rollback();
            if (int code = Table::error(); code && !first)
                first = code, failed = &t->descriptor();
        }
    }
    for (auto it = tables_.rbegin(); it != tables_.rend(); ++it)
        (*it)->unlock();
    tables_.clear();
    if (first)
        set_error(first, failed);
    else
        clear_error();
    return first;
}

} // namespace nx
