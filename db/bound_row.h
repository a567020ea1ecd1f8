// Row statements with a parameter marker per value, for BoundStatement (bound_statement.h): the
// text of a table's insert, update or delete, and per row its values in marker order, the
// same statement as the texts of sqlgen.h write with the values in place.
//
// Internal to the library (C++ only). Only tables whose every column is of a type that is
// bound as itself have a shape: integers up to 64 bits signed (and unsigned below that), texts,
// and doubles, where the table's dialect does not keep the type as text. Any other table, or a
// row whose values the text statement would refuse (no key value, a value of a length that is
// no form of its type) or that a driver stores otherwise (an empty long text), gets false, and
// the caller writes that row's statement text, which refuses or writes it as before. Nothing
// is logged or thrown.
#ifndef KV_DB_BOUND_ROW_H
#define KV_DB_BOUND_ROW_H

#include <memory>
#include <string>
#include <vector>

#include "db/bound_statement.h"
#include "store/row_object.h"

enum class RowStatement { kInsert, kUpdate, kDelete };

struct BoundRowShape {
    std::string sql;
    std::vector<int> positions;        // the row's value for each marker
    std::vector<unsigned char> types;  // its column's type
    size_t firstKey = 0;               // the markers from here on name the row by its key
};

bool MakeBoundRowShape(const char *tableName, RowStatement kind, BoundRowShape *shape);
// values is resized to the shape's markers; it points into the row, so it is used before the
// row changes.
bool BindRowValues(const BoundRowShape &shape, const RowObject *row,
                   std::vector<BoundValue> *values);

// The bound statements of one table on one held connection, each kind prepared when a row
// first needs it, for a save's rows. Not on MYSQL: MariaDB's driver prepares on the server,
// and on a Galera cluster a transaction aborted by a replicated write under a statement
// prepared there was seen to report a commit whose change never reached the row; its
// statement texts run in one call. Used by one thread, inside the connection's hold, and
// destroyed before the hold ends.
class BoundRowWriter {
  public:
    BoundRowWriter(const char *tableName, ConnectionHandle *handle);
    BoundRowWriter(const BoundRowWriter &) = delete;
    BoundRowWriter &operator=(const BoundRowWriter &) = delete;

    // Whether the row can be written by the bound statement of its kind.
    bool Takes(RowStatement kind, const RowObject *row);
    // Runs that statement for the row; false (logged, its SQLSTATE noted) when it fails.
    bool Run(RowStatement kind, const RowObject *row);

  private:
    struct Prepared {
        bool tried = false;
        BoundRowShape shape;
        std::unique_ptr<BoundStatement> statement;
    };
    Prepared *For(RowStatement kind);

    const char *tableName_;
    ConnectionHandle *handle_;
    bool wanted_;
    Prepared kinds_[3];
    std::vector<BoundValue> values_;
};

#endif  // KV_DB_BOUND_ROW_H
