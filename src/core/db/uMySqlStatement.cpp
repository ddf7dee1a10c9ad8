/*
 * Streams the rows of one prepared statement from the server one by one, reading each into fixed
 * buffers instead of buffering the whole result. Open prepares and executes the text, builds one
 * TColumn and one MYSQL_BIND per field from the result's metadata, binds them and fetches the
 * first row. Next fetches each further row into the same buffers. A text or byte value longer than
 * its buffer gets a null Value, and ReadPart then reads it in pieces from the current row. Close
 * frees the statement and its buffers; Open and the destructor call it first.
 */
#include "uMySqlStatement.h"

#include <errmsg.h>
#include <mysql.h>

#include <algorithm>
#include <type_traits>

// The header declares the library's types without it; these must agree with the real ones.
static_assert(std::is_same_v<my_bool, char>);

namespace {
// Bytes bound per text or byte column; a longer value is read whole afterwards.
constexpr unsigned long StatementColumnBuffer = 8192;

// The buffer type and size in which a column's values arrive, or 0 for its bytes.
unsigned long FixedSizeOf(const MYSQL_FIELD &AField, enum_field_types &AType)
{
    // YEAR arrives as a 2-byte short, INT24 as a 4-byte long and NEWDATE as DATE. Any other type,
    // such as DECIMAL or text, is read as a string with size 0, which gives it a variable buffer
    // in Open.
    switch (AField.type) {
    case MYSQL_TYPE_TINY: AType = MYSQL_TYPE_TINY; return 1;
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR: AType = MYSQL_TYPE_SHORT; return 2;
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG: AType = MYSQL_TYPE_LONG; return 4;
    case MYSQL_TYPE_LONGLONG: AType = MYSQL_TYPE_LONGLONG; return 8;
    case MYSQL_TYPE_FLOAT: AType = MYSQL_TYPE_FLOAT; return sizeof(float);
    case MYSQL_TYPE_DOUBLE: AType = MYSQL_TYPE_DOUBLE; return sizeof(double);
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: AType = MYSQL_TYPE_DATE; return sizeof(MYSQL_TIME);
    case MYSQL_TYPE_TIME: AType = MYSQL_TYPE_TIME; return sizeof(MYSQL_TIME);
    case MYSQL_TYPE_DATETIME: AType = MYSQL_TYPE_DATETIME; return sizeof(MYSQL_TIME);
    case MYSQL_TYPE_TIMESTAMP: AType = MYSQL_TYPE_TIMESTAMP; return sizeof(MYSQL_TIME);
    default: AType = MYSQL_TYPE_STRING; return 0;
    }
}
} // namespace

const MYSQL_FIELD &TMySqlStatement::Field(int AIndex) const
{
    return FFields[AIndex];
}

TMySqlStatement::TMySqlStatement(TMySqlConnection *AConnection) : FConnection(AConnection) {}

TMySqlStatement::~TMySqlStatement()
{
    Close();
}

void TMySqlStatement::ThrowLastError() const
{
    // Abandonment comes first: the shutdown makes the library report an error of its own, which
    // would hide why the call ended.
    if (FConnection->Abandoned())
        throw EDatabaseError(AbandonedConnectionMessage, CR_SERVER_LOST);
    if (mysql_stmt_errno(FStatement) != 0 && *mysql_stmt_error(FStatement) != '\0')
        throw EDatabaseError(QString::fromUtf8(mysql_stmt_error(FStatement)), mysql_stmt_errno(FStatement));
    // A connection lost while rows stream is recorded on the connection, not on the statement.
    MYSQL *handle = FConnection->Handle();
    // Only a number with a non-empty message counts. When neither the statement nor the connection
    // has one, the generic lost-connection error below is thrown.
    if (mysql_errno(handle) != 0 && *mysql_error(handle) != '\0')
        FConnection->ThrowLastError();
    throw EDatabaseError(QStringLiteral("The connection to the server was lost while reading rows"), CR_SERVER_LOST);
}

void TMySqlStatement::Open(const QString &ASQL)
{
    Close();
    MYSQL *handle = FConnection->Handle();
    FStatement = mysql_stmt_init(handle);
    // A failed mysql_stmt_init records its error on the connection's handle, not on a statement.
    if (!FStatement)
        FConnection->ThrowLastError();
    try {
        // No cursor and no max_length bookkeeping: rows stream from the server one by one.
        const my_bool updateMaxLength = 0;
        mysql_stmt_attr_set(FStatement, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
        const QByteArray sql = ASQL.toUtf8();
        if (mysql_stmt_prepare(FStatement, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
            ThrowLastError();
        if (mysql_stmt_execute(FStatement) != 0)
            ThrowLastError();
        FMetadata.reset(mysql_stmt_result_metadata(FStatement));
        // A text without a result set, such as an UPDATE, has no metadata and no error, and is
        // refused with its first 200 characters.
        if (!FMetadata) {
            if (mysql_stmt_errno(FStatement) != 0)
                ThrowLastError();
            throw EDatabaseError(QStringLiteral("The statement returned no rows: %1").arg(ASQL.left(200)));
        }
        FFields = mysql_fetch_fields(FMetadata.get());
        FFieldCount = static_cast<int>(mysql_num_fields(FMetadata.get()));
        // Each bind points at its column's Length, Null and Error, so FColumns is sized once here
        // and must not reallocate after binding.
        FColumns = std::vector<TColumn>(static_cast<size_t>(FFieldCount));
        FBinds.assign(static_cast<size_t>(FFieldCount), MYSQL_BIND{});
        for (size_t i = 0; i < FColumns.size(); ++i) {
            const MYSQL_FIELD &field = FFields[i];
            TColumn &column = FColumns[i];
            MYSQL_BIND &bind = FBinds[i];
            enum_field_types type = MYSQL_TYPE_STRING;
            unsigned long size = FixedSizeOf(field, type);
            column.Variable = size == 0;
            if (column.Variable)
                size = std::clamp(field.length, 16UL, StatementColumnBuffer);
            column.Buffer.reset(new char[size]);
            column.Capacity = size;
            column.Value = column.Buffer.get();
            bind.buffer_type = type;
            bind.buffer = column.Buffer.get();
            bind.buffer_length = size;
            // The field's unsigned flag is copied so that unsigned integers are read as unsigned.
            bind.is_unsigned = static_cast<my_bool>((field.flags & UNSIGNED_FLAG) != 0);
            bind.length = &column.Length;
            bind.is_null = &column.Null;
            bind.error = &column.Error;
        }
        if (mysql_stmt_bind_result(FStatement, FBinds.data()) != 0)
            ThrowLastError();
        // Close left FEof true, and Next returns at once while it is set.
        FEof = false;
        Next();
    } catch (...) {
        Close();
        throw;
    }
}

void TMySqlStatement::Next()
{
    if (!FStatement || FEof) {
        FEof = true;
        return;
    }
    const int result = mysql_stmt_fetch(FStatement);
    if (result == MYSQL_NO_DATA) {
        FEof = true;
        return;
    }
    // A long value is only truncated, which its length shows whether or not truncation is reported.
    if (result != 0 && result != MYSQL_DATA_TRUNCATED)
        ThrowLastError();
    for (int i = 0; i < FFieldCount; ++i) {
        TColumn &column = FColumns[static_cast<size_t>(i)];
        if (column.Variable)
            column.Value = column.Null || column.Length <= column.Capacity ? column.Buffer.get() : nullptr;
    }
}

unsigned long TMySqlStatement::ReadPart(int AIndex, unsigned long AOffset, char *AData, unsigned long ASize) const
{
    const TColumn &column = FColumns[static_cast<size_t>(AIndex)];
    // An offset at or past the value's end, or a size of 0, reads nothing and returns 0.
    if (AOffset >= column.Length || ASize == 0)
        return 0;
    MYSQL_BIND bind{};
    unsigned long fetched = 0;
    my_bool isNull = 0;
    my_bool error = 0;
    bind.buffer_type = FBinds[static_cast<size_t>(AIndex)].buffer_type;
    bind.buffer = AData;
    bind.buffer_length = ASize;
    bind.length = &fetched;
    bind.is_null = &isNull;
    bind.error = &error;
    if (mysql_stmt_fetch_column(FStatement, &bind, static_cast<unsigned int>(AIndex), AOffset) != 0)
        ThrowLastError();
    // The bytes copied: with Length 10000, offset 8192 and size 4096 this gives 1808.
    return std::min(ASize, column.Length - AOffset);
}

void TMySqlStatement::Close()
{
    FMetadata.reset();
    if (FStatement) {
        // Reads what is left of an unbuffered result, so the connection is usable again.
        mysql_stmt_close(FStatement);
        FStatement = nullptr;
    }
    FFields = nullptr;
    FFieldCount = 0;
    // With FEof set, Next on a closed statement does nothing.
    FEof = true;
    FColumns.clear();
    FBinds.clear();
}
