"""Prints the first sheet of a workbook as JSON: {"rows": [[cell, ...], ...]},
each cell null (empty) or {"t": type name, "v": value}; a row ends at its last
cell that is not empty (openpyxl fills every row up to the sheet's last column)."""
import json
import sys

import openpyxl

sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
rows = []
for row in sheet.iter_rows(values_only=True):
    cells = [None if v is None else {"t": type(v).__name__, "v": str(v)} for v in row]
    while cells and cells[-1] is None:
        cells.pop()
    rows.append(cells)
json.dump({"rows": rows}, sys.stdout, ensure_ascii=False)
