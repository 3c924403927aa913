#include "display/display.h"

Word RowOrder[200];
Word ColumnOrder[320];

void BuildRandomOrders() {}
