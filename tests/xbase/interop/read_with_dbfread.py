"""Debian's dbfread reads our table and memo: every field and the deleted flags."""
import os, shutil, subprocess, sys
import dbfread

out = sys.argv[1]
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
days = 1500
expected = subprocess.run([os.environ["XBASE_INTEROP"], "write", out, str(days)],
                          check=True, capture_output=True).stdout.decode("latin-1")
want = {}
lines = expected.split("\n")
i = 0
while i < len(lines) - 1:
    recno, key, deleted, rest = lines[i].split(" ", 3)
    extra = int(lines[i + 1])
    want[int(recno)] = (key, deleted == "1", rest.rstrip("\r") + "\r\n" + "x" * extra)
    i += 2

table = dbfread.DBF(os.path.join(out, "DAYLEAF.DBF"), load=True, encoding="latin-1")
assert [f.name for f in table.fields] == ["DATE", "ENTRY"], table.fields
assert table.dbversion.startswith("FoxPro"), table.dbversion
live = [v for k, v in sorted(want.items()) if not v[1]]
dead = [v for k, v in sorted(want.items()) if v[1]]
assert len(table.records) == len(live), (len(table.records), len(live))
assert len(table.deleted) == len(dead), (len(table.deleted), len(dead))
for rec, (key, _, text) in zip(table.records, live):
    assert rec["DATE"] == key, (rec["DATE"], key)
    assert rec["ENTRY"] == text, (rec["ENTRY"][:40], text[:40])
for rec, (key, _, text) in zip(table.deleted, dead):
    assert rec["DATE"] == key
    assert rec["ENTRY"] == text
print("dbfread read %d live and %d deleted records" % (len(live), len(dead)))
