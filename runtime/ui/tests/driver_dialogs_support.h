// Table declarations for the driver dialog tests: a FieldList of text and LONG fields, a record
// buffer and a descriptor bound to a loaded driver.
#pragma once

#include "nxkit/driver_table.h"
#include "nxrun/contract.h"
#include "nxrun/files.h"
#include "nxrun/loader.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace driver_dialogs {

struct FieldSpec {
    std::string label;
    uint8_t type;      // NX_FL_STRING or NX_FL_LONG
    uint16_t length;   // texts
};

class Declaration {
public:
    Declaration(std::string_view driver, std::string name, std::vector<FieldSpec> fields)
        : name_(std::move(name)), fields_(std::move(fields)) {
        list_.push_back(NX_FL_GROUP);
        uint16_t offset = 0;
        for (const FieldSpec &f : fields_) {
            list_.push_back(NX_FL_FIELD);
            u16(offset);
            list_.insert(list_.end(), f.label.begin(), f.label.end());
            list_.push_back(0);
            list_.push_back(f.type);
            if (f.type == NX_FL_STRING) {
                u16(f.length);
                list_.insert(list_.end(), {'@', 's', 0});
                offset = static_cast<uint16_t>(offset + f.length);
            } else {
                offset = static_cast<uint16_t>(offset + 4);
            }
        }
        list_.push_back(NX_FL_END);
        record_.assign(offset, ' ');
        name_.resize(std::max<size_t>(name_.size(), 1), ' '); // an empty name is one blank
        td_.name = name_.data();
        td_.name_length = static_cast<uint16_t>(name_.size());
        td_.attributes = NX_ATTR_CREATE;
        td_.record_length = offset;
        td_.field_list = list_.data();
        td_.record = record_.data();
        std::string error;
        const nx::DriverLibrary *lib = nx::load_driver(driver, &error);
        if (!lib)
            throw std::runtime_error(error);
        nx::bind(td_, *lib);
    }
    Declaration(const Declaration &) = delete;
    Declaration &operator=(const Declaration &) = delete;
    ~Declaration() {
        if (td_.driver_object)
            table().send("FREEFILE");
    }

    TableDescriptor &descriptor() { return td_; }
    nx::Table table() { return nx::Table(td_); }
    const nx::kit::DriverTable *object() const { return static_cast<const nx::kit::DriverTable *>(td_.driver_object); }
    std::vector<std::string> imported_labels() const {
        std::vector<std::string> out;
        if (object())
            for (const auto &f : object()->fields)
                out.push_back(f.label);
        return out;
    }

private:
    void u16(uint16_t v) {
        list_.push_back(static_cast<uint8_t>(v));
        list_.push_back(static_cast<uint8_t>(v >> 8));
    }
    std::string name_;
    std::vector<FieldSpec> fields_;
    std::vector<uint8_t> list_;
    std::vector<uint8_t> record_;
    TableDescriptor td_{};
};

} // namespace driver_dialogs
