/*
 * A program that embeds the tamber library: it starts the library on a data folder, selects
 * the rows of a table that a criteria text picks, prints them and stops the library.
 *
 *     inventory_select ROOT TABLE [CRITERIA]
 *     inventory_select /tmp/tamber-demo Device "STATUS = 1 and DEVICE_TYPE != 'server'"
 *
 * ROOT is the folder that holds data/ (the dictionary, connparams.txt, the table lists).
 * Exit 0 when the rows were printed, 1 when the library refused, 2 for a bad command line.
 */
#include <stdio.h>
#include <stdlib.h>

#include <tamber/tamber.h>

static void PrintRow(ResultData *result, RowObject *row) {
    for (int i = 0; i < result->columnCount; ++i) {
        const char *name = GetColumnNameByIndex(i, result);
        unsigned char type = GetColumnTypeByName(name, result);
        /* Values come in their stored form; the library renders them as text. */
        char *text = row->values[i] != NULL
                         ? ConvertColumnValueToString(row->values[i], row->lengths[i], type)
                         : NULL;
        printf("%s%s=%s", i > 0 ? "  " : "", name, text != NULL ? text : "NULL");
        free(text);
    }
    printf("\n");
}

int main(int argc, char **argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: %s ROOT TABLE [CRITERIA]\n", argv[0]);
        return 2;
    }
    const char *root = argv[1];
    const char *table = argv[2];
    const char *criteria = argc == 4 ? argv[3] : NULL;

    printf("tamber %s\n", GetTamberVersion());
    if (!InitTamber(root)) {
        fprintf(stderr, "cannot start the library on %s: %s\n", root, GetTamberLastError());
        DeInitTamber();
        return 1;
    }

    int status = 0;
    ResultData *result = SelectRows(table, criteria);
    if (result == NULL) {
        fprintf(stderr, "cannot select from %s: %s\n", table, GetTamberLastError());
        status = 1;
    } else {
        for (RowObject *row = GotoNextRowObject(result); row != NULL;
             row = GotoNextRowObject(result)) {
            PrintRow(result, row);
        }
        printf("(%d row%s)\n", result->rowCount, result->rowCount == 1 ? "" : "s");
        FreeResultData(result);
    }

    DeInitTamber();
    return status;
}
