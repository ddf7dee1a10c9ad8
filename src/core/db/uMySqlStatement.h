#pragma once

#include "uMySqlClient.h"

#include <memory>
#include <vector>

// The client library's statement handles, defined by <mysql.h> as the others are.
struct st_mysql_stmt;
struct st_mysql_bind;
using MYSQL_STMT = st_mysql_stmt;
using MYSQL_BIND = st_mysql_bind;

// A prepared statement whose rows arrive in the binary protocol, which costs the server less per
// row than text. Rows are fetched unbuffered, so memory stays flat but the connection is blocked
// until the rows are read to their end or the statement is closed. Numbers and times are bound in
// their binary form (Data points at the integer of the column's width, the float, the double or
// the MYSQL_TIME); every other column gives its bytes.
class TMySqlStatement
{
  public:
    explicit TMySqlStatement(TMySqlConnection *AConnection);
    ~TMySqlStatement();
    TMySqlStatement(const TMySqlStatement &) = delete;
    TMySqlStatement &operator=(const TMySqlStatement &) = delete;

    void Open(const QString &ASQL);
    void Close();
    bool Active() const { return FStatement != nullptr; }

    bool Eof() const { return FEof; }
    void Next();

    int FieldCount() const { return FFieldCount; }
    const MYSQL_FIELD &Field(int AIndex) const;

    bool IsNull(int AIndex) const { return FColumns[static_cast<size_t>(AIndex)].Null != 0; }
    // A value longer than the column's bound buffer is not copied whole: Data gives nullptr and
    // ReadPart reads it piece by piece from the row the library holds, so memory stays one row.
    bool IsLong(int AIndex) const { return FColumns[static_cast<size_t>(AIndex)].Value == nullptr; }
    const char *Data(int AIndex) const { return FColumns[static_cast<size_t>(AIndex)].Value; }
    unsigned long Length(int AIndex) const { return FColumns[static_cast<size_t>(AIndex)].Length; }
    // Up to ASize bytes of the value from AOffset on into AData; gives the number read.
    unsigned long ReadPart(int AIndex, unsigned long AOffset, char *AData, unsigned long ASize) const;

  private:
    struct TColumn
    {
        std::unique_ptr<char[]> Buffer;
        unsigned long Capacity = 0;
        // Buffer, or nullptr for a value longer than it.
        const char *Value = nullptr;
        unsigned long Length = 0;
        // my_bool of the library, a char.
        char Null = 0;
        char Error = 0;
        bool Variable = false;
    };

    [[noreturn]] void ThrowLastError() const;

    TMySqlConnection *FConnection;
    MYSQL_STMT *FStatement = nullptr;
    TMySqlResultPtr FMetadata;
    MYSQL_FIELD *FFields = nullptr;
    int FFieldCount = 0;
    bool FEof = true;
    std::vector<TColumn> FColumns;
    std::vector<MYSQL_BIND> FBinds;
};
