"""We open a FoxPro table made with Debian's python3-dbf, read it, and leave it unharmed."""
import hashlib, os, shutil, subprocess, sys
import dbf

out = sys.argv[1]
shutil.rmtree(out, ignore_errors=True)
os.makedirs(out)
path = os.path.join(out, "foreign.dbf")
t = dbf.Table(path, "name C(20); notes M; n N(6,2); d D; l L", dbf_type="fp")
t.open(dbf.READ_WRITE)
t.append(("alice", "a memo\r\nof two lines", 1.5, dbf.Date(2024, 1, 15), True))
t.append(("bob", "", 22, None, False))
t.append(("carol", "x" * 1000, -3.25, dbf.Date(1999, 12, 31), None))
dbf.delete(t[1])
t.close()

def digest():
    return {f: hashlib.sha256(open(os.path.join(out, f), "rb").read()).hexdigest() for f in os.listdir(out)}

before = digest()
dump = subprocess.run([os.environ["XBASE_INTEROP"], "dump", out, "foreign.dbf"],
                      check=True, capture_output=True).stdout.decode("latin-1")
expected = """record 1
NAME=alice
NOTES=a memo\r
of two lines
N=1.50
D=20240115
L=T
record 2 deleted
NAME=bob
NOTES=
N=22.00
D=
L=F
record 3
NAME=carol
NOTES=%s
N=-3.25
D=19991231
L=?
""" % ("x" * 1000)
if dump != expected:
    sys.stderr.write("unexpected dump:\n" + repr(dump) + "\nwanted:\n" + repr(expected) + "\n")
    sys.exit(1)
assert digest() == before, "opening the table changed its files"
t = dbf.Table(path)
t.open(dbf.READ_ONLY)
assert len(t) == 3 and t[0].name.strip() == "alice"
t.close()
print("foreign FoxPro table read and left unchanged")
