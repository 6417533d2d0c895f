"""python-tds (Debian python3-tds), a TDS client that no one here wrote, against the real tarnwick-sim.

One run covers one profile; ctest runs it once for each. By hand, from this folder:
  TARNWICK_SIM=../../../../build/bin/tarnwick-sim TARNWICK_SIM_PROFILE=sql2019 \
  TARNWICK_SIM_SCENARIO=../../../../sim/scenarios/demo.json python3 -m unittest -v pytds_test
TARNWICK_TEST_CHILD (tarnwick-test-child) makes the simulator end with this process however it ends;
TARNWICK_PROCESS_STATEMENT names the program's process statement (data/ProcessStatement.sql).
"""

import datetime
import decimal
import os
import re
import select
import shutil
import subprocess
import time
import unittest
import uuid

import pytds
from pytds import tds_base, tds_types

SIM = os.environ.get('TARNWICK_SIM')
LAUNCHER = os.environ.get('TARNWICK_TEST_CHILD')
PROFILE = os.environ.get('TARNWICK_SIM_PROFILE', 'sql2019')
SCENARIO = os.environ.get('TARNWICK_SIM_SCENARIO')
PROCESS_STATEMENT = os.environ.get('TARNWICK_PROCESS_STATEMENT')
OLD = PROFILE == 'sql2000'

# What each profile's login answers (SQL Server 2000 SP1 on: 7.1 revision 1) and its version text
# begins with.
TDS_VERSION = tds_base.TDS71rev1 if OLD else tds_base.TDS74
VERSION_TEXT = 'Microsoft SQL Server  2000 - 8.00.2039' if OLD else 'Microsoft SQL Server 2019'


def read_until(stream, buffer, pattern, seconds, start=0):
    """Reads a child's pipe until the text read from start on matches pattern; the match, or None
    at the bound."""
    deadline = time.monotonic() + seconds
    pattern = re.compile(pattern)
    while True:
        m = pattern.search(buffer[0], start)
        if m:
            return m
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([stream], [], [], left)
        if ready:
            chunk = os.read(stream.fileno(), 65536)
            if not chunk:
                return pattern.search(buffer[0], start)
            buffer[0] += chunk.decode('utf-8', 'replace')


def wait_for(condition, seconds=10.0, step=0.05):
    """Asks condition until it holds or the bound passes; its last answer."""
    deadline = time.monotonic() + seconds
    while True:
        got = condition()
        if got or time.monotonic() >= deadline:
            return got
        time.sleep(step)


def end_child(process, ask_to_end):
    """Ends a child of the test's own: asked first, killed when it does not end within 10 s."""
    if process.poll() is None:
        ask_to_end()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(10)
    process.stdout.close()


class Simulator:
    """A tarnwick-sim of the run's own on a free loopback port."""

    def __init__(self, args):
        sim_args = ['--listen', '127.0.0.1', '--port', '0'] + args
        command = ([LAUNCHER, '--parent', str(os.getpid()), SIM] if LAUNCHER else [SIM]) + sim_args
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT)
        self.output = ['']
        m = read_until(self.process.stdout, self.output, r'listening on 127\.0\.0\.1:(\d+)\n', 15)
        if not m:
            self.stop()
            raise RuntimeError('the simulator did not listen: ' + self.output[0])
        self.port = int(m.group(1))

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        end_child(self.process, self.process.terminate)


class Tsql:
    """FreeTDS's tsql, one session kept open: batches go in on its input, its answers come out.
    Its prompt for a new batch is "1> " ("11> " is a batch's eleventh line)."""

    def __init__(self, port, version):
        env = dict(os.environ, TDSVER=version)
        self.process = subprocess.Popen(
            ['stdbuf', '-o0', '-e0', 'tsql', '-H', '127.0.0.1', '-p', str(port), '-U', 'demo', '-P', 'demo'],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        self.output = ['']
        if not read_until(self.process.stdout, self.output, r'(^|\D)1> $', 15):
            raise RuntimeError('tsql did not log in: ' + self.output[0])

    def send(self, sql):
        self.mark = len(self.output[0])
        self.process.stdin.write((sql + '\ngo\n').encode())
        self.process.stdin.flush()

    def answered(self, seconds):
        """Waits for the prompt after the last batch; what tsql wrote since it was sent, or None."""
        m = read_until(self.process.stdout, self.output, r'(^|\D)1> $', seconds, self.mark)
        return self.output[0][self.mark:] if m else None

    def close(self):
        def end_input():
            try:
                self.process.stdin.close()
            except BrokenPipeError:
                pass
        end_child(self.process, end_input)


def column(sql_type, value, output=False):
    """A parameter of a type of the test's choosing (pytds would guess one from the value)."""
    return tds_base.Column(type=sql_type, value=value, flags=tds_base.fByRefValue if output else 0)


def rpc_call(session, name, params):
    """Writes one call of an RPC request as pytds's submit_rpc does (MS-TDS 2.2.6.6 RPCReqBatch)."""
    w = session._writer
    if isinstance(name, tds_base.InternalProc):
        w.put_smallint(-1)  # ProcIDSwitch 0xFFFF: a procedure by id
        w.put_smallint(name.proc_id)
    else:
        w.put_smallint(len(name))
        w.write_ucs2(name)
    w.put_usmallint(0)  # OptionFlags
    for i, param in enumerate(params):
        if param.flags & tds_base.fByRefValue:
            session._out_params_indexes.append(i)
        w.put_byte(len(param.column_name))
        w.write_ucs2(param.column_name)
        w.put_byte(param.flags)
        serializer = param.choose_serializer(type_factory=session._tds.type_factory,
                                             collation=session._tds.collation or tds_base.raw_collation)
        w.put_byte(serializer.type)
        serializer.write_info(w)
        serializer.write(w, param.value)


def submit_calls(connection, calls):
    """Sends several RPCs in one request, each after the protocol's separator (BatchFlag 0x80 from
    TDS 7.2 on, 0xFF before), and reads the whole answer: each call's result sets and its end."""
    session = connection._conn.main_session
    session.messages = []
    session.output_params = {}
    session._out_params_indexes = []
    session.res_info = None
    with session.querying_context(tds_base.PacketType.RPC):
        if tds_base.IS_TDS72_PLUS(session):
            session._start_query()
        for i, (name, params) in enumerate(calls):
            if i:
                session._writer.put_byte(0x80 if tds_base.IS_TDS72_PLUS(session) else 0xFF)
            rpc_call(session, name, [session.make_param('', p) for p in params])
    return read_answer(session)


def read_answer(session):
    """Every token of an answer, in order: ('rows', [...]) for a result set, ('doneproc', status)
    for a call's end, ('status', n) for a return status, ('error', number) for an error. The
    outputs are in session.output_params by their ordinals."""
    answer = []
    session.return_value_index = 0
    while True:
        marker = session.get_token_id()
        if marker == tds_base.TDS7_RESULT_TOKEN:
            session.process_token(marker)
            answer.append(('rows', []))
        elif marker in (tds_base.TDS_ROW_TOKEN, tds_base.TDS_NBC_ROW_TOKEN):
            session.process_token(marker)
            answer[-1][1].append(list(session.row))
        elif marker in (tds_base.TDS_DONE_TOKEN, tds_base.TDS_DONEPROC_TOKEN, tds_base.TDS_DONEINPROC_TOKEN):
            try:
                session.process_end(marker)
            except tds_base.DatabaseError:
                pass  # the driver raises a call's error at its end: it is in the answer already
            if marker == tds_base.TDS_DONEPROC_TOKEN:
                answer.append(('doneproc', session.done_flags))
            if not session.done_flags & tds_base.TDS_DONE_MORE_RESULTS:
                return answer
        elif marker == tds_base.TDS_ERROR_TOKEN:
            session.process_token(marker)
            answer.append(('error', session.messages[-1]['msgno']))
        elif marker == tds_base.TDS_RETURNSTATUS_TOKEN:
            session.process_token(marker)
            answer.append(('status', session.ret_status))
        else:
            session.process_token(marker)


SP_CURSOROPEN = tds_base.InternalProc(tds_base.TDS_SP_CURSOROPEN, 'sp_cursoropen')
SP_CURSORFETCH = tds_base.InternalProc(tds_base.TDS_SP_CURSORFETCH, 'sp_cursorfetch')
SP_CURSORCLOSE = tds_base.InternalProc(tds_base.TDS_SP_CURSORCLOSE, 'sp_cursorclose')
SP_UNPREPARE = tds_base.InternalProc(tds_base.TDS_SP_UNPREPARE, 'sp_unprepare')
SP_PREPEXEC = tds_base.InternalProc(tds_base.TDS_SP_PREPEXEC, 'sp_prepexec')

# sp_cursoropen's scroll options and sp_cursorfetch's fetch types (SQL Server's documentation).
STATIC, FORWARD_ONLY = 0x8, 0x4
FIRST, NEXT, PREVIOUS, LAST, ABSOLUTE = 0x1, 0x2, 0x4, 0x8, 0x10

AUTHORS = ['172-32-1176', '213-46-8915', '238-95-7766', '267-41-2394', '274-80-9391', '341-22-1782']

UTC_PLUS_2 = datetime.timezone(datetime.timedelta(hours=2))

# The parameter types drivers send: (name, pytds type, value, the same value as a CAST in a batch).
# Values are ones each type holds exactly, so that what comes back must be equal.
COMMON_TYPES = [
    ('bit', tds_types.BitType(), True, "cast(1 as bit)"),
    ('tinyint', tds_types.TinyIntType(), 200, "cast(200 as tinyint)"),
    ('smallint', tds_types.SmallIntType(), -300, "cast(-300 as smallint)"),
    ('int', tds_types.IntType(), -2 ** 31, "cast(-2147483648 as int)"),
    ('bigint', tds_types.BigIntType(), 2 ** 40 + 1, "cast(1099511627777 as bigint)"),
    ('real', tds_types.RealType(), 1.5, "cast(1.5 as real)"),
    ('float', tds_types.FloatType(), 1.0 / 3.0, None),
    ('decimal(10,4)', tds_types.DecimalType(precision=10, scale=4), decimal.Decimal('-12.3400'),
     "cast(-12.34 as decimal(10,4))"),
    ('numeric(38,0)', tds_types.DecimalType(precision=38, scale=0), decimal.Decimal(10 ** 37 + 7),
     "cast(10000000000000000000000000000000000007 as numeric(38,0))"),
    ('money', tds_types.MoneyType(), decimal.Decimal('922337203685477.5807'),
     "cast(922337203685477.5807 as money)"),
    ('smallmoney', tds_types.SmallMoneyType(), decimal.Decimal('-214748.3648'), "cast(-214748.3648 as smallmoney)"),
    ('uniqueidentifier', tds_types.UniqueIdentifierType(), uuid.UUID('6F9619FF-8B86-D011-B42D-00C04FC964FF'),
     "cast('6F9619FF-8B86-D011-B42D-00C04FC964FF' as uniqueidentifier)"),
    ('datetime', tds_types.DateTimeType(), datetime.datetime(2024, 5, 1, 8, 30, 0, 500000),
     "cast('2024-05-01T08:30:00.500' as datetime)"),
    ('smalldatetime', tds_types.SmallDateTimeType(), datetime.datetime(2024, 5, 1, 8, 30),
     "cast('2024-05-01 08:30' as smalldatetime)"),
    ('nvarchar', tds_types.NVarCharType(size=40), 'Grüße, ☃', "N'Grüße, ☃'"),
    ('varchar', tds_types.VarCharType(size=40), 'plain text', "cast('plain text' as varchar(40))"),
    ('ntext', tds_types.NTextType(), 'long ' * 1000, None),
    ('text', tds_types.TextType(), 'old text', None),
    ('varbinary', tds_types.VarBinaryType(size=8000), b'\x00\x01\xfe\xff', "0x0001FEFF"),
    ('image', tds_types.ImageType(), b'\x89PNG' * 10, None),
]

# Types from SQL Server 2005 and 2008 on: the current generation only.
LATER_TYPES = [
    ('date', tds_types.DateType(), datetime.date(2024, 5, 1), "cast('2024-05-01' as date)"),
    ('time(7)', tds_types.TimeType(precision=7), datetime.time(8, 30, 0, 123456), "cast('08:30:00.123456' as time)"),
    ('datetime2(7)', tds_types.DateTime2Type(precision=7), datetime.datetime(2024, 5, 1, 8, 30, 0, 123456),
     "cast('2024-05-01 08:30:00.123456' as datetime2)"),
    ('datetimeoffset(7)', tds_types.DateTimeOffsetType(precision=7),
     datetime.datetime(2024, 5, 1, 8, 30, 0, 123456, UTC_PLUS_2),
     "cast('2024-05-01 08:30:00.123456 +02:00' as datetimeoffset)"),
    ('nvarchar(max)', tds_types.NVarCharMaxType(), 'x' * 9000, None),
    ('varbinary(max)', tds_types.VarBinaryMaxType(), bytes(range(256)) * 40, None),
    ('xml', tds_types.XmlType(), '<a b="1">x</a>', None),
]

# Types whose variables a batch may not declare and a procedure may not give back (2739 and its
# kin on a real server): sent and read back as parameters, never as outputs.
NOT_OUTPUTS = {'ntext', 'text', 'image'}

TYPES = COMMON_TYPES + ([] if OLD else LATER_TYPES)


@unittest.skipUnless(SIM and SCENARIO, 'TARNWICK_SIM and TARNWICK_SIM_SCENARIO name the simulator and its scenario')
class PytdsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator(['--profile', PROFILE, '--scenario', SCENARIO])

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def setUp(self):
        self.connections = []

    def tearDown(self):
        for c in self.connections:
            try:
                c.close()
            except Exception:
                pass
        self.assertTrue(self.sim.alive(), self.sim.output[0])

    def connect(self, **settings):
        """A connection with the driver's own defaults but for the address, the login and bounds."""
        settings = dict(dict(login_timeout=10, timeout=20), **settings)
        c = pytds.connect(server='127.0.0.1', port=self.sim.port, user='demo', password='demo', **settings)
        self.connections.append(c)
        return c

    def scalar(self, connection, sql, params=()):
        with connection.cursor() as cur:
            cur.execute(sql, params)
            return cur.fetchone()[0]

    def assert_error(self, number, call):
        with self.assertRaises(tds_base.DatabaseError) as raised:
            call()
        self.assertEqual(raised.exception.msg_no, number, str(raised.exception))
        return raised.exception

    # Login, version, the server's name in messages.

    def test_login_with_the_drivers_defaults(self):
        c = self.connect()
        self.assertEqual(c.tds_version, TDS_VERSION)
        with c.cursor() as cur:
            cur.execute('select @@version, @@servername, @@spid')
            version, name, spid = cur.fetchone()
            self.assertTrue(version.startswith(VERSION_TEXT), version)
            self.assertEqual(name, 'TARNWICKSIM')
            self.assertGreater(spid, 50)
            cur.execute("print 'hello'")
            self.assertEqual([(str(m), m.srvname) for _, m in cur.messages], [('hello', name)])
        error = self.assert_error(50000, lambda: self.scalar(c, "raiserror('told', 16, 1)"))
        self.assertEqual(error.srvname, 'TARNWICKSIM')
        self.assertEqual(self.scalar(c, 'select 1'), 1)

    def test_tds70_login(self):
        # SQL Server 2000 takes TDS 7.0 logins, and so does SQL Server 2019.
        c = self.connect(tds_version=tds_base.TDS70)
        self.assertEqual(c.tds_version, tds_base.TDS70)
        self.assertTrue(self.scalar(c, 'select @@version').startswith(VERSION_TEXT))
        self.assertEqual(self.scalar(c, 'select %s', ('seven',)), 'seven')
        # A bigint goes to a TDS 7.0 client as decimal(19,0), as SQL Server sends it there.
        self.assertEqual(self.scalar(c, 'select cast(1099511627777 as bigint)'), 1099511627777)

    # Transactions through the driver's own API.

    def test_commit_and_rollback_leave_no_lock(self):
        c = self.connect()  # autocommit off: the driver begins the transaction itself
        other = self.connect(autocommit=True)
        author = "where au_id = '172-32-1176'"
        with c.cursor() as cur:
            cur.execute("update pubs..authors set city = 'Committed' " + author)
            self.assertEqual(self.scalar(c, 'select @@trancount'), 1)
        held = "set lock_timeout 300 update pubs..authors set city = city " + author
        self.assert_error(1222, lambda: other.cursor().execute(held))
        c.commit()
        other.cursor().execute(held)
        self.assertEqual(self.scalar(other, 'select city from pubs..authors ' + author), 'Committed')

        with c.cursor() as cur:
            cur.execute("update pubs..authors set city = 'Rolled back' " + author)
        c.rollback()
        self.assertEqual(self.scalar(other, 'select city from pubs..authors ' + author), 'Committed')
        other.cursor().execute(held)
        self.assertEqual(self.scalar(c, 'select count(*) from pubs..authors'), len(AUTHORS))

    def test_a_drivers_batch_commit_ends_the_transaction(self):
        c = self.connect(autocommit=True)
        with c.cursor() as cur:
            cur.execute("begin tran update pubs..authors set contract = 1 where au_id = '213-46-8915'")
            cur.execute('IF @@TRANCOUNT > 0 COMMIT TRAN')
            self.assertEqual(self.scalar(c, 'select @@trancount'), 0)

    # Parameters of every type, NULLs and outputs, and the same types in batches.

    def test_parameters_come_back_equal(self):
        c = self.connect(autocommit=True)
        for name, sql_type, value, _ in TYPES:
            with self.subTest(type=name):
                self.assertEqual(self.scalar(c, 'select %s', (column(sql_type, value),)), value)
                self.assertIsNone(self.scalar(c, 'select %s', (column(sql_type, None),)))

    def test_output_parameters_come_back_equal(self):
        c = self.connect(autocommit=True)
        for name, sql_type, value, _ in TYPES:
            if name in NOT_OUTPUTS:
                continue
            with self.subTest(type=name), c.cursor() as cur:
                declaration = sql_type.get_declaration()
                got = cur.callproc('sp_executesql', [
                    'set @out = @in', '@in %s, @out %s output' % (declaration, declaration),
                    column(sql_type, value), column(sql_type, None, output=True)])
                self.assertEqual(got[3], value)
                got = cur.callproc('sp_executesql', [
                    'set @out = null', '@out %s output' % declaration, column(sql_type, value, output=True)])
                self.assertIsNone(got[2])

    def test_the_types_in_batches(self):
        c = self.connect(autocommit=True)
        for name, _, value, literal in TYPES:
            if literal:
                with self.subTest(type=name):
                    self.assertEqual(self.scalar(c, 'select ' + literal), value)
        self.assertEqual(self.scalar(c, "select serverproperty('Edition')"),
                         'Standard Edition' if OLD else 'Developer Edition (64-bit)')
        self.assertEqual(self.scalar(c, "select cast(cast(7 as int) as sql_variant)"), 7)

    def test_a_type_the_generation_lacks_gets_its_error(self):
        c = self.connect(autocommit=True)
        if OLD:
            for name in ('date', 'time', 'datetime2', 'datetimeoffset', 'xml'):
                with self.subTest(type=name):
                    e = self.assert_error(243, lambda: self.scalar(c, "select cast('1' as %s)" % name))
                    self.assertEqual(str(e), 'Type %s is not a defined system type.' % name)
        e = self.assert_error(243, lambda: self.scalar(c, "select cast(1 as hierarchy_of_things)"))
        self.assertEqual(self.scalar(c, 'select 2'), 2)

    def test_an_output_value_is_checked_against_its_type(self):
        c = self.connect(autocommit=True)
        cases = [('tinyint', tds_types.TinyIntType(), '1000', 220),
                 ('smallint', tds_types.SmallIntType(), '40000', 220),
                 ('int', tds_types.IntType(), '3000000000', 8115),
                 ('decimal(3,1)', tds_types.DecimalType(precision=3, scale=1), '100.0', 8115)]
        for name, sql_type, value, number in cases:
            with self.subTest(type=name), c.cursor() as cur:
                self.assert_error(number, lambda: cur.callproc('sp_executesql', [
                    'set @out = ' + value, '@out %s output' % sql_type.get_declaration(),
                    column(sql_type, None, output=True)]))
        self.assertEqual(self.scalar(c, 'select 3'), 3)

    # The control of flow and the session's options.

    def test_set_rowcount(self):
        c = self.connect(autocommit=True)
        with c.cursor() as cur:
            cur.execute('set rowcount 3 select au_id from pubs..authors')
            self.assertEqual(len(cur.fetchall()), 3)
            cur.execute("set rowcount 2 update pubs..authors set address = address")
            self.assertEqual(cur.rowcount, 2)
            cur.execute('set rowcount 0 select au_id from pubs..authors')
            self.assertEqual(len(cur.fetchall()), len(AUTHORS))

    def test_control_of_flow(self):
        c = self.connect(autocommit=True)
        # A batch that reads its rows with pytds begins with SET NOCOUNT ON, on a real server too:
        # the driver takes the row count of SELECT @found = ... for the batch's result.
        batch = """
            set nocount on
            declare @i int, @found nvarchar(20)
            set @i = 0
            while 1 = 1
            begin
                set @i = @i + 1
                if @i > 4 break
            end
            select @found = au_lname from pubs..authors where au_id = '238-95-7766'
            if @found = 'Carson'
                select @i as turns, @found as name
            else
                select -1 as turns, 'none' as name
            return
            select 'never' as name"""
        with c.cursor() as cur:
            cur.execute(batch)
            self.assertEqual(cur.fetchall(), [(5, 'Carson')])
            self.assertFalse(cur.nextset())
            cur.execute("exec sp_executesql N'select @a + @b', N'@a int, @b int', @b = 2, @a = 40")
            self.assertEqual(cur.fetchall(), [(42,)])
        # A statement that runs itself again: the nesting cap ends it (217), not the session.
        again = "exec sp_executesql @s, N'@s nvarchar(200)', @s"
        self.assert_error(217, lambda: c.cursor().execute(
            "declare @s nvarchar(200) set @s = N'%s' %s" % (again.replace("'", "''"), again)))
        self.assertEqual(self.scalar(c, 'select 6'), 6)

    # Prepared statements, several calls in one request, cursors.

    def test_a_batch_of_prepared_statements(self):
        c = self.connect(autocommit=True)
        with c.cursor() as cur:
            handle = cur.callproc(tds_base.SP_PREPARE, [
                column(tds_types.IntType(), None, output=True), '@a int', 'select @a * 10 as n'])[0]
            cur.get_proc_outputs()
        self.assertIsInstance(handle, int)
        answer = submit_calls(c, [(tds_base.SP_EXECUTE, [handle, n]) for n in (1, 2, 3)])
        self.assertEqual([a[1] for a in answer if a[0] == 'rows'], [[[10]], [[20]], [[30]]])
        ends = [a[1] for a in answer if a[0] == 'doneproc']
        self.assertEqual(len(ends), 3)
        self.assertTrue(all(e & tds_base.TDS_DONE_MORE_RESULTS for e in ends[:2]))
        self.assertFalse(ends[2] & tds_base.TDS_DONE_MORE_RESULTS)
        # An error in one call leaves the next to run.
        answer = submit_calls(c, [(tds_base.SP_EXECUTE, [handle + 1000, 1]), (tds_base.SP_EXECUTE, [handle, 4])])
        self.assertIn(('error', 8179), answer)
        self.assertEqual([a[1] for a in answer if a[0] == 'rows'], [[[40]]])

        submit_calls(c, [(SP_UNPREPARE, [handle])])
        self.assertIn(('error', 8179), submit_calls(c, [(tds_base.SP_EXECUTE, [handle, 1])]))
        answer = submit_calls(c, [(SP_PREPEXEC, [column(tds_types.IntType(), None, output=True), '@s nvarchar(10)',
                                                 'select @s + N"!"'.replace('"', "'"), 'ready'])])
        self.assertEqual([a[1] for a in answer if a[0] == 'rows'], [[['ready!']]])

    def test_a_scrollable_cursor(self):
        c = self.connect(autocommit=True)
        sql = 'select au_id from pubs..authors order by au_id'
        with c.cursor() as cur:
            cur.callproc(SP_CURSOROPEN, [
                column(tds_types.IntType(), None, output=True), sql, column(tds_types.IntType(), STATIC, output=True),
                column(tds_types.IntType(), 1, output=True), column(tds_types.IntType(), None, output=True)])
            # The driver's get_proc_outputs wants outputs numbered from 0 without a gap: read them
            # by their ordinals.
            c._conn.main_session.complete_rpc()
            outputs = {i: p.value for i, p in c._conn.main_session.output_params.items()}
        cursor, scroll, rows = outputs[0], outputs[2], outputs[4]
        self.assertEqual(scroll & STATIC, STATIC)
        self.assertEqual(rows, len(AUTHORS))

        def fetch(kind, row=0, count=1):
            answer = submit_calls(c, [(SP_CURSORFETCH, [cursor, kind, row, count])])
            errors = [a[1] for a in answer if a[0] == 'error']
            return errors or [r[0] for a in answer if a[0] == 'rows' for r in a[1]]

        self.assertEqual(fetch(LAST), [AUTHORS[-1]])
        self.assertEqual(fetch(PREVIOUS, count=2), AUTHORS[-3:-1])
        self.assertEqual(fetch(ABSOLUTE, 2, 3), AUTHORS[1:4])
        self.assertEqual(fetch(FIRST), AUTHORS[:1])
        self.assertEqual(fetch(NEXT, count=100), AUTHORS[1:])
        submit_calls(c, [(SP_CURSORCLOSE, [cursor])])
        self.assertEqual(fetch(FIRST), [16945])

        # Forward only: each row once, in order.
        answer = submit_calls(c, [(SP_CURSOROPEN, [column(tds_types.IntType(), None, output=True), sql,
                                                   FORWARD_ONLY, 1])])
        self.assertNotIn('error', [a[0] for a in answer])
        cursor = c._conn.main_session.output_params[0].value
        self.assertEqual(fetch(NEXT, count=4), AUTHORS[:4])
        self.assertEqual(fetch(NEXT, count=4), AUTHORS[4:])
        self.assertEqual(fetch(NEXT, count=4), [])
        submit_calls(c, [(SP_CURSORCLOSE, [cursor])])

    def test_an_unknown_procedure_id_gets_the_servers_text(self):
        c = self.connect(autocommit=True)
        answer = submit_calls(c, [(tds_base.InternalProc(99, 'nothing'), [])])
        self.assertIn(('error', 8004), answer)
        session = c._conn.main_session
        self.assertEqual(session.messages[-1]['message'], 'The incoming tabular data stream (TDS) remote procedure '
                                                          'call (RPC) protocol stream is incorrect.')
        self.assertEqual(self.scalar(c, 'select 4'), 4)

    # The DBA's first look: a real blocking pair made by tsql sessions, the process query, kills.

    def test_a_blocking_pair_of_tsql_sessions(self):
        if not shutil.which('tsql') or not shutil.which('stdbuf'):
            self.skipTest('tsql (freetds-bin) is not installed')
        version = '7.1' if OLD else '7.4'
        holder = Tsql(self.sim.port, version)
        waiter = None
        try:
            holder.send("begin tran update pubs..authors set contract = 0 where au_id = '274-80-9391'")
            self.assertIsNotNone(holder.answered(10), holder.output[0])
            waiter = Tsql(self.sim.port, version)
            waiter.send("select au_lname from pubs..authors where au_id = '274-80-9391'")
            dba = self.connect(autocommit=True)
            pair = wait_for(lambda: self.blocked_tsql(dba))
            self.assertTrue(pair, 'the tsql sessions never made a blocking pair')
            waiting, holding = pair
            self.check_who_and_locks(dba, waiting, holding)
            self.check_process_query(dba, waiting, holding)

            with dba.cursor() as cur:
                cur.execute('kill %d' % holding)
            answer = waiter.answered(10)
            self.assertIsNotNone(answer, waiter.output[0])
            self.assertIn('Straight', answer)
            self.assertTrue(wait_for(lambda: self.spid_gone(dba, holding)))
        finally:
            holder.close()
            if waiter:
                waiter.close()

    def blocked_tsql(self, dba):
        with dba.cursor() as cur:
            cur.execute("select spid, blocked from master..sysprocesses where blocked <> 0 and program_name = 'TSQL'")
            rows = cur.fetchall()
        return tuple(rows[0]) if rows else None

    def spid_gone(self, dba, spid):
        return self.scalar(dba, 'select count(*) from master..sysprocesses where spid = %d' % spid) == 0

    def check_who_and_locks(self, dba, waiting, holding):
        with dba.cursor() as cur:
            cur.execute('exec sp_who')
            names = [d[0] for d in cur.description]
            who = {row[0]: dict(zip(names, row)) for row in cur.fetchall()}
            self.assertEqual(names[:8], ['spid', 'ecid', 'status', 'loginame', 'hostname', 'blk', 'dbname', 'cmd'])
            self.assertEqual(int(who[waiting]['blk']), holding)
            self.assertEqual(int(who[holding]['blk']), 0)
            self.assertEqual(who[waiting]['loginame'].strip(), 'demo')

            cur.execute('exec sp_who2 %d' % waiting)
            names = [d[0] for d in cur.description]
            row = dict(zip(names, cur.fetchone()))
            self.assertEqual(row['BlkBy'].strip(), str(holding))
            self.assertEqual(row['ProgramName'].strip(), 'TSQL')

            cur.execute('exec sp_lock %d, %d' % (holding, waiting))
            names = [d[0] for d in cur.description]
            self.assertEqual(names, ['spid', 'dbid', 'ObjId', 'IndId', 'Type', 'Resource', 'Mode', 'Status'])
            locks = [dict(zip(names, r)) for r in cur.fetchall()]
        granted = [l for l in locks if l['spid'] == holding and l['Mode'].strip() == 'X' and l['Status'] == 'GRANT']
        waits = [l for l in locks if l['spid'] == waiting and l['Status'] == 'WAIT']
        self.assertTrue(granted, locks)
        self.assertTrue(waits, locks)
        self.assertEqual({l['ObjId'] for l in waits}, {1977058079})

    def check_process_query(self, dba, waiting, holding):
        with open(PROCESS_STATEMENT, encoding='latin-1') as f:
            statement = '\r\n'.join(f.read().rstrip('\n').split('\n'))
        with dba.cursor() as cur:
            if not OLD:
                # The lock table is gone after SQL Server 2000: the program's statement fails there.
                self.assertRaises(tds_base.DatabaseError, lambda: cur.execute(statement))
                return
            cur.execute(statement)
            names = [d[0] for d in cur.description]
            rows = {r[0]: dict(zip(names, r)) for r in cur.fetchall()}
        self.assertEqual(rows[waiting]['blocked'], holding)
        self.assertGreaterEqual(rows[holding]['block_count'], 1)

    def test_kill_and_its_errors(self):
        c = self.connect(autocommit=True)
        me = self.scalar(c, 'select @@spid')
        self.assert_error(6104, lambda: c.cursor().execute('kill %d' % me))
        self.assert_error(6106, lambda: c.cursor().execute('kill 999'))
        self.assertFalse(self.spid_gone(c, 57))
        c.cursor().execute('kill 57')
        self.assertTrue(wait_for(lambda: self.spid_gone(c, 57)))

    # The catalogue.

    def test_tables_and_columns(self):
        c = self.connect(autocommit=True)
        with c.cursor() as cur:
            cur.execute("exec pubs..sp_tables @table_name = 'authors'")
            names = [d[0] for d in cur.description]
            self.assertEqual(names[:4], ['TABLE_QUALIFIER', 'TABLE_OWNER', 'TABLE_NAME', 'TABLE_TYPE'])
            self.assertEqual([r[2] for r in cur.fetchall()], ['authors'])
            cur.execute("exec pubs..sp_columns 'authors'")
            names = [d[0] for d in cur.description]
            columns = [dict(zip(names, r)) for r in cur.fetchall()]
        self.assertEqual([col['COLUMN_NAME'] for col in columns][:3], ['au_id', 'au_lname', 'au_fname'])
        self.assertEqual(columns[-1]['TYPE_NAME'], 'smallint')

    # A cancel: the driver's timeout sends an attention and reads its answer.

    def test_a_cancelled_statement_leaves_the_connection_usable(self):
        c = self.connect(autocommit=True, timeout=1)
        with c.cursor() as cur:
            with self.assertRaises(tds_base.TimeoutError):
                cur.execute("waitfor delay '00:00:30'")
            cur.cancel()
            self.assertEqual(self.scalar(c, 'select 5'), 5)


if __name__ == '__main__':
    unittest.main()
