#include "declaration.h"

#include "nxrun/loader.h"
#include "nxrun/runtime.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <cstring>

namespace vrxtool {
namespace {

void put16(std::vector<uint8_t> &b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put_text(std::vector<uint8_t> &b, const vrx::DefText &t)
{
    if (t)
        b.insert(b.end(), t->begin(), t->end());
    b.push_back(0);
}

// Emits fields from `i` on while they start below `limit`; answers the next field's index.
size_t emit(const vrx::Definition &d, size_t i, uint32_t base, uint32_t limit, std::vector<uint8_t> &b)
{
    while (i < d.fields.size() && d.fields[i].offset >= base && d.fields[i].offset < limit) {
        const vrx::DefField &f = d.fields[i];
        b.push_back(NX_FL_FIELD);
        put16(b, uint16_t(f.offset - base));
        put_text(b, f.label);
        if (f.elements > 1) {
            b.push_back(NX_FL_ARRAY);
            put16(b, f.elements);
        }
        b.push_back(f.type);
        if (vrx::has_text_parameters(f.type)) {
            put16(b, f.text_length);
            put_text(b, f.picture);
        } else if (vrx::has_decimal_parameters(f.type)) {
            b.push_back(f.param1);
            b.push_back(f.param2);
        }
        ++i;
        if (f.type == NX_FL_GROUP) {
            const uint32_t element = f.elements ? f.size / f.elements : f.size;
            i = emit(d, i, f.offset, f.offset + element, b);
            b.push_back(NX_FL_END);
        }
    }
    return i;
}

} // namespace

vrx::Definition stored_form(vrx::Definition d)
{
    for (vrx::DefField &f : d.fields) {
        if (!f.label)
            f.label = "";
        if (vrx::has_text_parameters(f.type) && !f.picture)
            f.picture = "";
    }
    return d;
}

std::vector<uint8_t> field_list_of(const vrx::Definition &d)
{
    std::vector<uint8_t> b{NX_FL_GROUP};
    // Fields that start before a field already emitted belong to the record: keep going until all
    // are out, so that nothing is lost even if the nesting guess is wrong.
    size_t i = 0;
    while (i < d.fields.size())
        i = emit(d, i, 0, UINT32_MAX, b);
    b.push_back(NX_FL_END);
    return b;
}

vrx::KeyShape key_shape(const vrx::Definition &d, const vrx::DefKey &k, vrx::TextSet set)
{
    vrx::KeyShape s;
    for (const vrx::DefComponent &comp : k.components) {
        const auto f = std::find_if(d.fields.begin(), d.fields.end(),
                                    [&](const vrx::DefField &x) { return x.number == comp.field; });
        if (f != d.fields.end())
            s.parts.push_back({f->type, f->offset, f->size, comp.descending != 0});
    }
    s.nocase = k.flags & 0x04;
    s.set = set;
    return s;
}

uint16_t descriptor_key_flags(uint8_t stored)
{
    uint16_t f = stored & 0x1F;
    if (stored & 0x40)
        f |= NX_KEY_DYNAMIC;
    else if (stored & 0x20)
        f |= 0x0020;
    return f;
}

Declaration::Declaration(const vrx::Definition &d, std::string name, std::string_view owner, bool oem)
    : def_(d), name_(std::move(name)), owner_(owner), field_list_(field_list_of(d)), record_(d.record_length)
{
    auto text = [&](const vrx::DefText &t, const char *&p, uint16_t &len) {
        if (!t) {
            p = nullptr;
            len = 0;
            return;
        }
        const std::string &s = texts_.emplace_back(*t);
        p = s.c_str();
        len = uint16_t(s.size());
    };
    for (const vrx::DefKey &k : def_.keys) {
        KeyDescriptor &kd = keys_.emplace_back();
        text(k.name, kd.external_name, kd.external_name_length);
        text(k.label, kd.label, kd.label_length);
        kd.flags = descriptor_key_flags(k.flags);
        std::vector<int16_t> &c = components_.emplace_back();
        for (const vrx::DefComponent &dc : k.components)
            c.push_back(int16_t(dc.descending ? -int(dc.field) : int(dc.field)));
        kd.component_count = uint8_t(c.size());
        kd.components = c.empty() ? nullptr : c.data();
        kd.table = &td_;
        key_list_.push_back(&kd);
    }
    for (const vrx::DefMemo &m : def_.memos) {
        MemoDescriptor &md = memos_.emplace_back();
        text(m.name, md.external_name, md.external_name_length);
        text(m.label, md.label, md.label_length);
        md.flags = uint8_t(m.flags);
        md.size = m.size;
        spare_memos_.emplace_back(m.size, uint8_t(' '));
        memo_list_.push_back(&md);
    }
    td_.name = name_.data();
    td_.name_length = uint16_t(std::min<size_t>(name_.size(), 65535));
    if (!owner_.empty()) {
        td_.owner = owner_.data();
        td_.owner_length = uint16_t(owner_.size());
    }
    td_.attributes = uint8_t(NX_ATTR_CREATE | 0x10 | (oem ? NX_ATTR_OEM : 0));
    td_.key_count = uint8_t(key_list_.size());
    td_.memo_count = uint8_t(memo_list_.size());
    td_.record_length = d.record_length;
    td_.field_list = field_list_.data();
    td_.keys = key_list_.empty() ? nullptr : key_list_.data();
    td_.memos = memo_list_.empty() ? nullptr : memo_list_.data();
    td_.record = record_.data();
    clear();
}

Declaration::~Declaration()
{
    // The driver keeps the per-table object until the table is closed; a table left open here
    // (after an error) is closed so that nothing points into this object any more.
    if (td_.driver_object && td_.dispatch) {
        td_.dispatch(NX_OP_CLOSE, &td_, nullptr);
        nx::clear_error();
    }
    // The owner text is a secret: it does not stay behind in freed memory.
    std::fill(owner_.begin(), owner_.end(), '\0');
    asm volatile("" : : "r"(owner_.data()) : "memory");
}

namespace {

// Built, the driver lies beside the program; installed, the program is in bin and the drivers in
// lib/linkary (where the program's run path points). The loader looks beside the program unless
// told otherwise, so an installed vrx tells it, as the desktop starter does for the program.
void point_loader_at_installed_drivers()
{
    if (std::getenv("NXRUN_DRIVER_PATH"))
        return;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return;
    const std::filesystem::path here = exe.parent_path();
    const std::filesystem::path installed = here.parent_path() / "lib" / "linkary";
    if (!std::filesystem::exists(here / "libnxvrx.so", ec) && std::filesystem::exists(installed / "libnxvrx.so", ec))
        ::setenv("NXRUN_DRIVER_PATH", installed.c_str(), 1);
}

} // namespace

bool Declaration::bind_driver(std::string &error)
{
    point_loader_at_installed_drivers();
    const nx::DriverLibrary *lib = nx::load_driver("VORLEX", &error);
    if (!lib)
        return false;
    nx::bind(td_, *lib);
    return true;
}

std::span<uint8_t> Declaration::memo(size_t i)
{
    MemoDescriptor &m = memos_[i];
    if (!m.buffer)
        return spare_memos_[i];
    return {reinterpret_cast<uint8_t *>(m.buffer), m.size};
}

void Declaration::clear()
{
    nx::clear_record(field_list_.data(), record_);
    for (size_t i = 0; i < memos_.size(); ++i)
        if (auto b = memo(i); !b.empty())
            std::fill(b.begin(), b.end(), uint8_t(' '));
}

} // namespace vrxtool
