// File statements: the one way the application and the tools reach a driver.
//
// A Table stands for one table declaration (its TableDescriptor, bound to a driver by the loader).
// Every statement clears the error state, packs its arguments as the driver contract lays them
// out (a key as the address of its KeyDescriptor, 8 bytes; record pointers and counts 32 bits;
// modes, lengths and seconds 16 bits; all little-endian, one after the other), puts a string
// argument on the string stack, calls the driver's dispatch entry and answers the driver's
// result. Errors are read back with error() (or nx::error_code()); text results come back as
// strings. A descriptor that is not bound to a driver answers every statement with error 80.
#pragma once

#include "nxrun/contract.h"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nx {

class Table {
public:
    explicit Table(TableDescriptor &descriptor) : d_(descriptor) {}
    TableDescriptor &descriptor() const { return d_; }
    static int error();  // the last statement's error code

    int open(uint16_t mode = 0x42);           // OPEN(file, mode)
    int share(uint16_t mode = 0x42);          // SHARE(file, mode)
    int create();                             // CREATE(file)
    int close();                              // CLOSE(file)

    int add();                                // ADD(file)
    int add(uint16_t length);                 // ADD(file, length)
    int append();                             // APPEND(file)
    int append(uint16_t length);              // APPEND(file, length)
    int put();                                // PUT(file)
    int put(uint32_t pointer);                // PUT(file, pointer)
    int put(uint32_t pointer, uint16_t length);
    int erase();                              // DELETE(file)

    int get(KeyDescriptor &key);              // GET(file, key)
    int get(uint32_t pointer);                // GET(file, pointer)
    int get(uint32_t pointer, uint16_t length);
    int get(KeyDescriptor &key, uint32_t pointer); // GET(key, pointer)
    int reget(std::string_view position);     // REGET(file, position)
    int reget(KeyDescriptor &key, std::string_view position);

    int set();                                // SET(file): file order from the start
    int set_file(KeyDescriptor &key);         // SET(file, key): file order from the key's value
    int set(uint32_t pointer);                // SET(file, pointer)
    int set(KeyDescriptor &key);              // SET(key)
    // SET(key, key): key order from the key's value in the record buffer. The contract passes
    // one key; the first is the one given to the driver.
    int set(KeyDescriptor &key, KeyDescriptor &start);
    int set(KeyDescriptor &key, uint32_t pointer);                      // SET(key, pointer)
    int set(KeyDescriptor &key, KeyDescriptor &start, uint32_t pointer); // SET(key, key, pointer)
    int reset(std::string_view position);                     // RESET(file, position)
    int reset(KeyDescriptor &key, std::string_view position); // RESET(key, position)
    int next();
    int previous();
    int skip(int32_t count);
    bool eof();
    bool bof();

    std::string position();                   // POSITION(file)
    std::string position(KeyDescriptor &key); // POSITION(key)
    uint32_t pointer();                       // POINTER(file)
    uint32_t pointer(KeyDescriptor &key);
    uint32_t records();                       // RECORDS(file)
    uint32_t records(KeyDescriptor &key);
    uint32_t bytes();
    std::string name();
    int duplicate();                          // DUPLICATE(file): 1 when a key would get a duplicate
    int duplicate(KeyDescriptor &key);
    int key_number();

    // SEND(file, command): the reply text; `value`, when given, receives the 32-bit result.
    std::string send(std::string_view command, int32_t *value = nullptr);
    int stream();
    int flush();
    int hold();
    int hold(uint16_t seconds);
    int release();
    int watch();
    int nomemo();
    int lock();
    int lock(uint16_t seconds);
    int unlock();
    int logout();                             // enlist in the transaction (see Transaction)
    int commit();
    int rollback();

    int build();                              // BUILD(file)
    int build(KeyDescriptor &key);            // BUILD(key)
    int build(KeyDescriptor &index, std::string_view components); // BUILD(index, components)
    int empty();
    int pack();
    int remove();
    int copy(std::string_view target);
    int rename(std::string_view target);

    // Any operation with an argument list already packed (and an optional string argument).
    int32_t call(uint16_t code, std::span<const uint8_t> args = {}, const std::string *string_arg = nullptr,
                 std::string *text_result = nullptr);

private:
    TableDescriptor &d_;
};

// Begin, commit and roll back a transaction over several tables.
//
// begin(seconds, tables) first takes each table's lock with LOCK_TIMED for at most `seconds`
// seconds, then enlists each table (LOGOUT). When a lock cannot be had in that time, the locks
// already taken are released and begin answers the lock error (32) without any table in the
// transaction; a failed LOGOUT rolls back the tables already enlisted and releases every lock.
// commit() and rollback() go to every table of the transaction, answer the first error and
// release the locks that begin took. A transaction still open when the object goes is rolled back.
class Transaction {
public:
    Transaction() = default;
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    int begin(uint16_t seconds, std::initializer_list<Table *> tables);
    int begin(uint16_t seconds, std::span<Table *const> tables);
    int commit();
    int rollback();
    bool active() const { return !tables_.empty(); }

private:
    int finish(bool commit);
    std::vector<Table *> tables_;
};

} // namespace nx
