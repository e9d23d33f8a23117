/* Lists the tags in the printer's RFID field with the text of their first
   blocks, with the C interface of zizire.

     read_tags [PRINTER]     (default: the simulated printer, sim:tags=2,out=none) */
#include <zizire_c.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "sim:tags=2,out=none";
    zizire_device* reader = zizire_open_utf8(name, ZIZIRE_MODE_READER);
    if (reader == NULL) {
        fprintf(stderr, "cannot open %s\n", name);
        return 1;
    }
    const char* list = zizire_read_uid_list_utf8(reader);
    if (list == NULL || zizire_get_last_error_code(reader) != 0) {
        fprintf(stderr, "inventory failed: %s\n", zizire_get_last_error_message_utf8(reader));
        zizire_release(reader);
        return 1;
    }
    char uids[256];
    snprintf(uids, sizeof uids, "%s", list);
    int count = 0;
    for (char* uid = strtok(uids, ","); uid != NULL; uid = strtok(NULL, ",")) {
        const char* text = zizire_read_text_utf8(reader, 0, 16, ZIZIRE_FORMAT_TEXT, uid);
        printf("%s \"%s\"\n", uid, text != NULL ? text : "?");
        ++count;
    }
    printf("%d tag(s)\n", count);
    zizire_release(reader);
    return 0;
}
