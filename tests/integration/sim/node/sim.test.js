'use strict';
// tedious, a TDS client that no one here wrote, against the real tarnwick-sim.
// Run: TARNWICK_SIM=build/bin/tarnwick-sim node --test sim.test.js

const test = require('node:test');
const assert = require('node:assert');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

let tedious;
try {
  tedious = require('tedious');
} catch (e) {
  tedious = null;
}
const SIM = process.env.TARNWICK_SIM;
// tarnwick-test-child: the simulator ends with this process even when it dies without stopping it.
const LAUNCHER = process.env.TARNWICK_TEST_CHILD;
const skip = !tedious ? 'tedious is not installed (scripts/npm-deps.sh)' : !SIM ? 'TARNWICK_SIM not set' : false;

// A simulator of the test's own on a free loopback port.
function startSim(args) {
  return new Promise((resolve, reject) => {
    const simArgs = ['--listen', '127.0.0.1', '--port', '0', ...args];
    const proc = LAUNCHER
      ? spawn(LAUNCHER, ['--parent', String(process.pid), SIM, ...simArgs], { stdio: ['ignore', 'pipe', 'pipe'] })
      : spawn(SIM, simArgs, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let errors = '';
    const timer = setTimeout(() => { proc.kill('SIGKILL'); reject(new Error('no listening line: ' + errors)); }, 15000);
    proc.stderr.on('data', d => { errors += d; });
    proc.stdout.on('data', d => {
      out += d;
      const m = /listening on 127\.0\.0\.1:(\d+)\n/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({
          port: Number(m[1]),
          errors: () => errors,
          stop: () => new Promise(done => {
            const t = setTimeout(() => proc.kill('SIGKILL'), 10000);
            proc.once('exit', code => { clearTimeout(t); done(code); });
            proc.kill('SIGTERM');
          }),
        });
      }
    });
    proc.once('error', reject);
  });
}

// The default profile (SQL Server 2000) speaks TDS 7.1.
// tls: { trustServerCertificate, ca } asks for an encrypted connection.
function connect(port, { user = 'sa', password = 'pw', tdsVersion = '7_1', appName = 'tedious-test', tls = null } = {}) {
  return new Promise((resolve, reject) => {
    const encryption = tls
      ? { encrypt: true, trustServerCertificate: tls.trustServerCertificate,
        ...(tls.ca ? { cryptoCredentialsDetails: { ca: tls.ca } } : {}) }
      : { encrypt: false, trustServerCertificate: true };
    const c = new tedious.Connection({
      server: '127.0.0.1',
      authentication: { type: 'default', options: { userName: user, password } },
      options: {
        port, ...encryption, tdsVersion, appName,
        connectTimeout: 10000, requestTimeout: 0, cancelTimeout: 5000, rowCollectionOnRequestCompletion: true,
      },
    });
    c.infos = [];
    c.on('infoMessage', m => c.infos.push(m));
    c.on('error', () => {});
    c.connect(err => (err ? reject(err) : resolve(c)));
  });
}

// A batch; its rows as arrays of values and the column names.
function query(c, sql) {
  return new Promise((resolve, reject) => {
    let columns = [];
    const r = new tedious.Request(sql, (err, count, rows) => {
      if (err) reject(err);
      else resolve({ rows: (rows || []).map(row => row.map(col => col.value)), columns, count });
    });
    r.on('columnMetadata', cols => { columns = cols.map(col => col.colName); });
    c.execSqlBatch(r);
  });
}

// The program's process statement, from its one copy (data/ProcessStatement.sql): its lines joined
// by CR LF, as the program sends it.
const PROCESS_QUERY = fs.readFileSync(process.env.TARNWICK_PROCESS_STATEMENT, 'latin1')
  .replace(/\n$/, '').split('\n').join('\r\n');

const COLUMNS = ['spid', 'kpid', 'block_count', 'blocked', 'waittype', 'waittime', 'lastwaittype', 'waitresource',
  'dbid', 'uid', 'cpu', 'physical_io', 'memusage', 'login_time', 'last_batch', 'ecid', 'open_tran', 'status', 'sid',
  'hostname', 'program_name', 'hostprocess', 'cmd', 'nt_domain', 'nt_username', 'net_address', 'net_library',
  'loginame', 'suid', 'DBName'];

// tedious must be told the version the server speaks: it reads the login answer in that layout.
const CASES = [
  { profile: 'sql2000', tdsVersion: '7_1', version: 'Microsoft SQL Server  2000 - 8.00.2039' },
  { profile: 'sql2019', tdsVersion: '7_4', version: 'Microsoft SQL Server 2019' },
  { profile: 'sql2019', tdsVersion: '7_1', version: 'Microsoft SQL Server 2019' },
];

for (const c of CASES) {
  test(`login, version, process query, kills: ${c.profile} over TDS ${c.tdsVersion}`, { skip, timeout: 60000 }, async () => {
    const sim = await startSim(['--profile', c.profile, '--login', 'sa:pw', '--generate', '40']);
    try {
      const conn = await connect(sim.port, { tdsVersion: c.tdsVersion, appName: 'tedious-' + c.profile });
      assert.ok(conn.infos.some(m => m.number === 5701 && m.message === "Changed database context to 'master'."));
      assert.ok(conn.infos.some(m => m.number === 5703));

      const version = await query(conn, 'select @@version');
      assert.ok(version.rows[0][0].startsWith(c.version), version.rows[0][0]);

      // The lock table is gone after SQL Server 2000: there the process query fails as on a real server.
      if (c.profile !== 'sql2000') {
        await assert.rejects(query(conn, PROCESS_QUERY),
          err => err.number === 208 && err.message === "Invalid object name 'syslocks'.");
      } else {
        const plain = await query(conn, PROCESS_QUERY);
        assert.deepStrictEqual(plain.columns, COLUMNS);
        assert.ok(plain.rows.length >= 40, String(plain.rows.length));
        for (const row of plain.rows) {
          assert.strictEqual(row[28], 0);          // suid
          assert.notStrictEqual(row[2], null);     // block_count
          assert.notStrictEqual(row[11], null);    // physical_io
        }
        assert.ok(plain.rows.some(r => String(r[20]).trim() === 'tedious-' + c.profile), 'own process listed');
        const sorted = await query(conn, PROCESS_QUERY + '\r\n ORDER BY cpu DESC,spid ASC');
        assert.strictEqual(sorted.rows.length, plain.rows.length);
        for (let i = 1; i < sorted.rows.length; ++i) {
          const [a, b] = [sorted.rows[i - 1], sorted.rows[i]];
          assert.ok(a[10] > b[10] || (a[10] === b[10] && a[0] <= b[0]), `row ${i} out of order`);
        }
      }

      const own = [(await query(conn, 'select @@spid')).rows[0][0]];
      const refusals = [
        [`kill ${own[0]}`, 6104, 'Cannot use KILL to kill your own process.'],
        ['kill 4321', 6106, 'Process ID 4321 is not an active process ID.'],
        ['kill 1', 6107, 'Only user processes can be killed.'],
      ];
      for (const [sql, number, text] of refusals) {
        await assert.rejects(query(conn, sql), err => err.number === number && err.message === text, sql);
      }
      conn.close();
    } finally {
      assert.strictEqual(await sim.stop(), 0);
    }
  });
}

test('wrong password gets 18456', { skip, timeout: 30000 }, async () => {
  const sim = await startSim(['--login', 'sa:pw']);
  try {
    await assert.rejects(connect(sim.port, { password: 'nope' }), err => /Login failed for user 'sa'\./.test(err.message));
  } finally {
    await sim.stop();
  }
});

test('an update waits for the lock holder; killing the holder lets it finish', { skip, timeout: 60000 }, async () => {
  const sim = await startSim(['--login', 'sa:pw']);
  try {
    const holder = await connect(sim.port, { appName: 'holder' });
    const waiter = await connect(sim.port, { appName: 'waiter' });
    const watcher = await connect(sim.port, { appName: 'watcher' });
    await query(holder, "begin tran\r\nupdate pubs..authors set phone = phone where au_lname = 'White'");

    let finished = false;
    const waiting = query(waiter, 'update pubs..authors set phone = phone').then(r => { finished = true; return r; });
    await new Promise(r => setTimeout(r, 300));
    assert.strictEqual(finished, false, 'the second update waits');

    const list = await query(watcher, PROCESS_QUERY);
    const byApp = name => list.rows.find(r => String(r[20]).trim() === name);
    const [h, w] = [byApp('holder'), byApp('waiter')];
    assert.ok(h && w);
    assert.strictEqual(w[3], h[0], 'the waiter is blocked by the holder');
    assert.ok(h[2] > 0, 'the holder holds locks');

    let holderEnded = false;
    holder.on('end', () => { holderEnded = true; });
    await query(watcher, `kill ${h[0]}`);
    let timer;
    const late = new Promise((_, rej) => { timer = setTimeout(() => rej(new Error('still waiting')), 10000); });
    const done = await Promise.race([waiting, late]).finally(() => clearTimeout(timer));
    assert.ok(done.count > 0);
    for (let i = 0; i < 100 && !holderEnded; ++i) await new Promise(r => setTimeout(r, 50));
    assert.ok(holderEnded, "the killed holder's connection was closed");
    waiter.close();
    watcher.close();
  } finally {
    await sim.stop();
  }
});

test('cancel of a waiting update', { skip, timeout: 30000 }, async () => {
  const sim = await startSim(['--login', 'sa:pw']);
  try {
    const holder = await connect(sim.port);
    const waiter = await connect(sim.port);
    await query(holder, 'begin tran\r\nupdate pubs..authors set phone = phone');
    const waiting = query(waiter, 'update pubs..authors set phone = phone');
    await new Promise(r => setTimeout(r, 200));
    waiter.cancel();
    await assert.rejects(waiting, err => err.code === 'ECANCEL');
    // The session goes on after the acknowledgement.
    const v = await query(waiter, 'select @@version');
    assert.strictEqual(v.rows.length, 1);
    holder.close();
    waiter.close();
  } finally {
    await sim.stop();
  }
});

// Throwaway certificates, made for this run (tests/support/make-test-certificates.sh) and removed after it.
function makeCertificates() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tarnwick-tls-'));
  execFileSync(path.join(__dirname, '..', '..', '..', 'support', 'make-test-certificates.sh'), [dir], { timeout: 60000 });
  return { dir, file: name => path.join(dir, name), remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

test('TLS: encrypt with and without a trusted CA against a server that requires encryption', { skip, timeout: 60000 }, async () => {
  const certs = makeCertificates();
  const ca = fs.readFileSync(certs.file('ca.pem'));
  try {
    for (const profile of ['sql2000', 'sql2019']) {
      const tdsVersion = profile === 'sql2000' ? '7_1' : '7_4';
      const sim = await startSim(['--profile', profile, '--login', 'sa:pw', '--tls-cert', certs.file('server.pem'),
        '--tls-key', certs.file('server.key'), '--encryption', 'required']);
      try {
        for (const tls of [{ trustServerCertificate: true }, { trustServerCertificate: false, ca }]) {
          const conn = await connect(sim.port, { tdsVersion, tls });
          const version = await query(conn, 'select @@version');
          assert.match(version.rows[0][0], /^Microsoft SQL Server/);
          if (profile === 'sql2000') {
            const list = await query(conn, PROCESS_QUERY);
            assert.ok(list.rows.some(r => String(r[20]).trim() === 'tedious-test'), 'own process listed');
          }
          conn.close();
        }
        assert.match(sim.errors(), /TLSv1\.2 .*the whole session encrypted/);
        // Without encryption the server refuses, as SQL Server with "Force Encryption" does.
        await assert.rejects(connect(sim.port, { tdsVersion }));
      } finally {
        assert.strictEqual(await sim.stop(), 0);
      }
    }
  } finally {
    certs.remove();
  }
});

test('TLS: a certificate for another name, expired, or one no CA vouches for, is refused with its reason', { skip, timeout: 60000 }, async () => {
  const certs = makeCertificates();
  const ca = fs.readFileSync(certs.file('ca.pem'));
  try {
    const cases = [
      ['other', /does not match certificate's altnames/],
      ['self', /self-signed certificate/],
      ['expired', /certificate has expired/],
    ];
    for (const [name, reason] of cases) {
      const sim = await startSim(['--login', 'sa:pw', '--tls-cert', certs.file(name + '.pem'),
        '--tls-key', certs.file(name + '.key'), '--encryption', 'required']);
      try {
        await assert.rejects(connect(sim.port, { tls: { trustServerCertificate: false, ca } }),
          err => reason.test(err.message) || assert.fail(name + ': ' + err.message));
        // The server goes on: a client that trusts the certificate still gets in.
        const conn = await connect(sim.port, { tls: { trustServerCertificate: true } });
        assert.strictEqual((await query(conn, 'select 1')).rows[0][0], 1);
        conn.close();
      } finally {
        assert.strictEqual(await sim.stop(), 0);
      }
    }
  } finally {
    certs.remove();
  }
});

// A parameterized statement through execSql: tedious sends it as an RPC call of sp_executesql
// (procedure id 10); its output parameters, return status and done tokens come back.
function execSql(c, sql, params = []) {
  return new Promise((resolve, reject) => {
    const outputs = {};
    let status;
    const r = new tedious.Request(sql, (err, count, rows) => {
      if (err) reject(err);
      else resolve({ rows: (rows || []).map(row => row.map(col => col.value)), count, outputs, status });
    });
    for (const [name, type, value, output] of params) {
      if (output) r.addOutputParameter(name, tedious.TYPES[type], value);
      else r.addParameter(name, tedious.TYPES[type], value);
    }
    r.on('returnValue', (name, value) => { outputs[name.replace(/^@/, '')] = value; });
    r.on('doneProc', (rowCount, more, returnStatus) => { if (returnStatus !== undefined) status = returnStatus; });
    c.execSql(r);
  });
}

function callProcedure(c, name) {
  return new Promise((resolve, reject) => {
    const r = new tedious.Request(name, err => (err ? reject(err) : resolve()));
    c.callProcedure(r);
  });
}

for (const c of CASES.slice(0, 2)) {
  test(`RPC calls of sp_executesql with parameters: ${c.profile} over TDS ${c.tdsVersion}`, { skip, timeout: 60000 }, async () => {
    const sim = await startSim(['--profile', c.profile, '--login', 'sa:pw']);
    try {
      const conn = await connect(sim.port, { tdsVersion: c.tdsVersion });
      const when = new Date(Date.UTC(2026, 11, 30, 9, 15, 30));
      const typed = await execSql(conn,
        'select @i as i, @b as b, @t as t, @n as n, @v as v, @d as d, @z as z',
        [['i', 'Int', -42], ['b', 'BigInt', '9007199254740993'], ['t', 'Bit', true], ['n', 'NVarChar', 'Кириллица 漢字'],
         ['v', 'VarChar', 'plain'], ['d', 'DateTime', when], ['z', 'Int', null]]);
      assert.strictEqual(typed.rows.length, 1);
      const [i, b, t, n, v, d, z] = typed.rows[0];
      assert.strictEqual(i, -42);
      assert.strictEqual(String(b), '9007199254740993');
      assert.strictEqual(Number(t), 1);
      assert.strictEqual(n, 'Кириллица 漢字');
      assert.strictEqual(v, 'plain');
      assert.strictEqual(d.getTime(), when.getTime());
      assert.strictEqual(z, null);
      assert.strictEqual(typed.status, 0);

      // Without parameters tedious sends the statement alone.
      const plain = await execSql(conn, 'select name from master..sysdatabases where dbid = 1');
      assert.deepStrictEqual(plain.rows, [['master']]);

      // Parameters in a WHERE clause, and output parameters set by the statement.
      const rows = await execSql(conn, "select au_lname from pubs..authors where au_lname = @name",
        [['name', 'NVarChar', 'White']]);
      assert.deepStrictEqual(rows.rows, [['White']]);
      const out = await execSql(conn, 'set @sum = @a + 1\r\nset @label = N\'x\' + @s\r\nselect @flag = 0\r\nset @nothing = null',
        [['a', 'Int', 41], ['s', 'NVarChar', 'y'], ['sum', 'Int', null, true], ['label', 'NVarChar', null, true],
         ['flag', 'Bit', true, true], ['nothing', 'BigInt', 5, true]]);
      assert.strictEqual(out.outputs.sum, 42);
      assert.strictEqual(out.outputs.label, 'xy');
      assert.strictEqual(out.outputs.flag, false);
      assert.strictEqual(out.outputs.nothing, null);
      assert.strictEqual(out.status, 0);

      // Errors inside the statement come as on a real server; the session goes on.
      await assert.rejects(execSql(conn, 'select 1/@zero', [['zero', 'Int', 0]]), err => err.number === 8134);
      await assert.rejects(execSql(conn, 'select @missing'), err => err.number === 137);
      await assert.rejects(callProcedure(conn, 'sp_nothing_here'),
        err => err.number === 2812 && err.message === "Could not find stored procedure 'sp_nothing_here'.");

      // The batch path stays as it was.
      const batch = await query(conn, 'select 1 as one');
      assert.deepStrictEqual(batch.rows, [[1]]);
      conn.close();
    } finally {
      assert.strictEqual(await sim.stop(), 0);
    }
  });
}

test('cancel of an RPC call waiting on a lock withdraws its lock request', { skip, timeout: 30000 }, async () => {
  const sim = await startSim(['--profile', 'sql2019', '--login', 'sa:pw']);
  try {
    const holder = await connect(sim.port, { appName: 'holder', tdsVersion: '7_4' });
    const waiter = await connect(sim.port, { appName: 'waiter', tdsVersion: '7_4' });
    await query(holder, 'begin tran\r\nupdate pubs..authors set phone = phone');
    const waiting = execSql(waiter, 'update pubs..authors set phone = @p', [['p', 'VarChar', '000']]);
    await new Promise(r => setTimeout(r, 200));
    const blocked = await query(holder, "select count(*) from master..sysprocesses where blocked <> 0");
    assert.strictEqual(blocked.rows[0][0], 1, 'the waiter waits');
    waiter.cancel();
    await assert.rejects(waiting, err => err.code === 'ECANCEL');
    const after = await query(holder, "select count(*) from master..sysprocesses where blocked <> 0");
    assert.strictEqual(after.rows[0][0], 0, 'nothing waits any more');
    const waits = await query(holder, "select count(*) from sys.dm_tran_locks where request_status = 'WAIT'");
    assert.strictEqual(waits.rows[0][0], 0, 'no lock request is left');
    await query(holder, 'commit');
    // The cancelled update never ran; the waiter goes on.
    const phone = await execSql(waiter, "select count(*) from pubs..authors where phone = @p", [['p', 'VarChar', '000']]);
    assert.deepStrictEqual(phone.rows, [[0]]);
    holder.close();
    waiter.close();
  } finally {
    await sim.stop();
  }
});
