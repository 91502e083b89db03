/*
 * The driver contract: how the runtime hosts a file driver and how a driver sees a table.
 *
 * C-compatible on purpose: a driver is a shared library reached through one C entry point, and
 * every structure here crosses that boundary. Addresses are native pointers; every other field
 * keeps the width and order of the original layouts. The registration record is packed because
 * it is a fixed-size record that readers may inspect byte by byte; the descriptors are ordinary
 * static data of the application and keep natural alignment.
 *
 * Dependencies point down: the runtime includes this to host drivers, the driver kit and the
 * drivers include it to be hosted. Nothing here includes Qt or any driver header.
 */
#ifndef NXRUN_CONTRACT_H
#define NXRUN_CONTRACT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct TableDescriptor;

/* Export 2 of a driver library: VORLEX, ASCII. Returns the operation's numeric result or 0;
 * errors are posted to the runtime (nx::set_error), never returned and never thrown.
 *
 * The argument list holds the statement's remaining arguments one after the other in call order,
 * unaligned, little-endian, without padding: a key is the address of its KeyDescriptor (a native
 * pointer, 8 bytes), a record pointer and a count are 32 bits, a mode, a length and a number of
 * seconds 16 bits. String arguments are not in the list: they are on the runtime's string stack. */
typedef int32_t (*DriverDispatch)(uint16_t code, struct TableDescriptor *table, const uint8_t *args);

/* ---- Registration record (export 1: VRX_DRVREG, ASC$DRVREG) ----------------------------- */
#pragma pack(push, 1)
typedef struct DriverRegistration {
    char name[21];          /* registered driver name, zero padded: "VORLEX", "ASCII" */
    char library[13];       /* library file name as registered: "NXVRX.DLL", "NXASC.DLL" */
    char notice[41];        /* maker's notice */
    char description[31];   /* "Vorlex (VRX) Driver 1.00" */
    DriverDispatch dispatch;
    uint32_t features;
    uint8_t more_features[12];
    uint16_t field_info_size;
    uint16_t key_info_size;
    uint16_t memo_info_size;
    uint16_t table_object_size;
    uint8_t zero[12];
    /* One byte n, n operation codes; one byte m, m field type codes. */
    const uint8_t *capabilities;
} DriverRegistration;
#pragma pack(pop)

/* ---- Descriptors: static data of the application ----------------------------------------- */

/* TableDescriptor attribute bits */
enum {
    NX_ATTR_02 = 0x02,
    NX_ATTR_CREATE = 0x04, /* CREATE allowed; a missing file may be created */
    NX_ATTR_08 = 0x08,
    NX_ATTR_OEM = 0x20     /* record text is stored in the OEM character set on disk */
};

/* KeyDescriptor flags */
enum {
    NX_KEY_DUPLICATES = 0x0001,
    NX_KEY_OPTIONAL = 0x0002,   /* records whose components are all blank are left out */
    NX_KEY_NOCASE = 0x0004,
    NX_KEY_08 = 0x0008,
    NX_KEY_10 = 0x0010,
    NX_KEY_DYNAMIC = 0x4000     /* built on request (BUILD_INDEX); may have no components */
};

/* MemoDescriptor flags */
enum { NX_MEMO_RAW = 0x02 };

typedef struct KeyDescriptor {
    const char *external_name;
    uint16_t external_name_length;
    const char *label;               /* "URL:K_LOCATION" */
    uint16_t label_length;
    void *driver_key;                /* the driver's key object, filled in by the driver */
    uint16_t flags;
    uint8_t component_count;
    const int16_t *components;       /* 1-based field numbers in FieldList order; negative = descending */
    struct TableDescriptor *table;
} KeyDescriptor;

typedef struct MemoDescriptor {
    const char *external_name;
    uint16_t external_name_length;
    const char *label;               /* "URL:SITEINFO" */
    uint16_t label_length;
    char *buffer;                    /* allocated and blank-filled by the driver */
    void *driver_memo;               /* the driver's memo object */
    uint8_t ignored;
    uint8_t flags;                   /* NX_MEMO_RAW */
    uint16_t size;                   /* at most 64000 */
} MemoDescriptor;

typedef struct TableDescriptor {
    DriverDispatch dispatch;
    char *name;                      /* file name text: a constant or a string variable */
    uint16_t name_length;
    const char *options;             /* driver option string, may be null */
    uint16_t options_length;
    const char *owner;               /* owner text (the keyed-file driver's password), may be null */
    uint16_t owner_length;
    uint8_t attributes;
    uint8_t key_count;
    uint8_t memo_count;
    uint16_t record_length;
    const uint8_t *field_list;
    KeyDescriptor *const *keys;      /* key_count addresses */
    MemoDescriptor *const *memos;    /* memo_count addresses */
    uint8_t *record;                 /* record_length bytes */
    void *driver_object;             /* per-table object; null until the driver makes it */
    uint16_t reserved;
} TableDescriptor;

/* ---- FieldList type codes ---------------------------------------------------------------- */
enum {
    NX_FL_END = 0x00,
    NX_FL_BYTE = 0x01,
    NX_FL_SHORT = 0x02,
    NX_FL_USHORT = 0x03,
    NX_FL_DATE = 0x04,
    NX_FL_TIME = 0x05,
    NX_FL_LONG = 0x06,
    NX_FL_ULONG = 0x07,
    NX_FL_SREAL = 0x08,
    NX_FL_REAL = 0x09,
    NX_FL_DECIMAL = 0x0A,
    NX_FL_PDECIMAL = 0x0B,
    NX_FL_BFLOAT4 = 0x0D,
    NX_FL_BFLOAT8 = 0x0E,
    NX_FL_STRING = 0x12,
    NX_FL_CSTRING = 0x13,
    NX_FL_PSTRING = 0x14,
    NX_FL_GROUP = 0x16,
    NX_FL_ARRAY = 0x17,
    NX_FL_FIELD = 0x18
};

/* ---- Operation codes ---------------------------------------------------------------------- */
enum NxOperation {
    NX_OP_ADD = 1,
    NX_OP_BOF = 2,
    NX_OP_BUILD_FILE = 3,
    NX_OP_APPEND = 4,
    NX_OP_BUILD_INDEX = 5,
    NX_OP_BUILD_KEY = 6,
    NX_OP_CLOSE = 7,
    NX_OP_COMMIT = 8,
    NX_OP_COPY = 9,
    NX_OP_CREATE = 10,
    NX_OP_DELETE = 11,
    NX_OP_DUPLICATE_FILE = 12,
    NX_OP_EMPTY = 13,
    NX_OP_EOF = 14,
    NX_OP_GET_KEY = 15,
    NX_OP_GET_POINTER = 16,
    NX_OP_GET_KEYPOINTER = 17,
    NX_OP_HOLD = 18,
    NX_OP_HOLD_TIMED = 19,
    NX_OP_LOCK = 20,
    NX_OP_LOCK_TIMED = 21,
    NX_OP_LOGOUT = 22,
    NX_OP_NAME = 23,
    NX_OP_NEXT = 24,
    NX_OP_OPEN = 25,
    NX_OP_PACK = 26,
    NX_OP_POINTER = 27,
    NX_OP_POINTER_KEY = 28,
    NX_OP_FLUSH = 29,
    NX_OP_PUT = 30,
    NX_OP_PREVIOUS = 31,
    NX_OP_RECORDS = 32,
    NX_OP_RECORDS_KEY = 33,
    NX_OP_RELEASE = 36,
    NX_OP_REMOVE = 37,
    NX_OP_RENAME = 38,
    NX_OP_ROLLBACK = 40,
    NX_OP_SET_FILE = 41,
    NX_OP_SET_FILE_KEY = 42,
    NX_OP_SET_FILE_POINTER = 43,
    NX_OP_SET_KEY = 44,
    NX_OP_SET_KEY_KEY = 45,
    NX_OP_SET_KEY_POINTER = 46,
    NX_OP_SET_KEY_KEY_POINTER = 47,
    NX_OP_SHARE = 48,
    NX_OP_SKIP = 49,
    NX_OP_UNLOCK = 50,
    NX_OP_ADD_LENGTH = 51,
    NX_OP_BYTES = 52,
    NX_OP_GET_POINTER_LENGTH = 53,
    NX_OP_PUT_POINTER = 54,
    NX_OP_PUT_POINTER_LENGTH = 55,
    NX_OP_STREAM = 56,
    NX_OP_DUPLICATE_KEY = 57,
    NX_OP_WATCH = 58,
    NX_OP_APPEND_LENGTH = 59,
    NX_OP_SEND = 60,
    NX_OP_POSITION = 61,
    NX_OP_POSITION_KEY = 62,
    NX_OP_RESET_FILE = 63,
    NX_OP_RESET_KEY = 64,
    NX_OP_NOMEMO = 65,
    NX_OP_REGET = 66,
    NX_OP_REGET_KEY = 67,
    NX_OP_KEY_NUMBER = 73,
    NX_OP_NOOP = 74
};

/* Access mode of OPEN and SHARE */
enum {
    NX_ACCESS_READ = 0x00,
    NX_ACCESS_WRITE = 0x01,
    NX_ACCESS_READWRITE = 0x02,
    NX_ACCESS_MASK = 0x03,
    NX_SHARE_COMPAT = 0x00,
    NX_SHARE_DENY_ALL = 0x10,
    NX_SHARE_DENY_WRITE = 0x20,
    NX_SHARE_DENY_READ = 0x30,
    NX_SHARE_DENY_NONE = 0x40,
    NX_SHARE_MASK = 0x70
};

/* State bits of the per-table object */
enum {
    NX_STATE_OPEN = 0x0001,
    NX_STATE_CURRENT = 0x0002,
    NX_STATE_TRANSACTION = 0x0004,
    NX_STATE_STREAMING = 0x0008,
    NX_STATE_LOCKED = 0x0010,
    NX_STATE_SEQUENCE = 0x0020,
    NX_STATE_WRITE = 0x0040,
    NX_STATE_EXCLUSIVE = 0x0080
};

/* After-operation actions */
enum {
    NX_AFTER_COMPLETED = 0x0001,
    NX_AFTER_DISCARD = 0x0002,
    NX_AFTER_SEQUENTIAL = 0x0004
};

#ifdef __cplusplus
}
#endif

#endif
