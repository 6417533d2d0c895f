// go-mssqldb (Debian golang-github-denisenkom-go-mssqldb-dev), a TDS client that no one here wrote,
// against the real tarnwick-sim. The build makes the test program once, offline (GOPATH mode over
// Debian's /usr/share/gocode); ctest runs it once for each profile:
//
//	TARNWICK_SIM=build/bin/tarnwick-sim TARNWICK_SIM_PROFILE=sql2019 \
//	TARNWICK_SIM_SCENARIO=sim/scenarios/demo.json build/bin/sim_go_driver_tests -test.v
//
// TARNWICK_TEST_CHILD (tarnwick-test-child) makes the simulator end with this process however it
// ends; TARNWICK_PROCESS_STATEMENT names the program's process statement.
package simdrivers

import (
	"bufio"
	"bytes"
	"context"
	"database/sql"
	"encoding/binary"
	"errors"
	"fmt"
	"io"
	"io/ioutil"
	"net"
	"os"
	"os/exec"
	"regexp"
	"strconv"
	"strings"
	"syscall"
	"testing"
	"time"

	mssql "github.com/denisenkom/go-mssqldb"
)

var (
	profile = os.Getenv("TARNWICK_SIM_PROFILE")
	simPort int
)

// A simulator of the run's own on a free loopback port, for all the tests of the run.
func TestMain(m *testing.M) {
	simPath, scenario := os.Getenv("TARNWICK_SIM"), os.Getenv("TARNWICK_SIM_SCENARIO")
	if simPath == "" || scenario == "" {
		fmt.Println("TARNWICK_SIM and TARNWICK_SIM_SCENARIO name the simulator and its scenario: nothing to test")
		os.Exit(0)
	}
	if profile == "" {
		profile = "sql2019"
	}
	args := []string{simPath, "--listen", "127.0.0.1", "--port", "0", "--profile", profile, "--scenario", scenario}
	if launcher := os.Getenv("TARNWICK_TEST_CHILD"); launcher != "" {
		args = append([]string{launcher, "--parent", strconv.Itoa(os.Getpid())}, args...)
	}
	sim := exec.Command(args[0], args[1:]...)
	out, err := sim.StdoutPipe()
	if err == nil {
		err = sim.Start()
	}
	if err != nil {
		fmt.Println("the simulator did not start:", err)
		os.Exit(1)
	}
	port := make(chan int, 1)
	go func() {
		listening := regexp.MustCompile(`^listening on 127\.0\.0\.1:(\d+)$`)
		lines := bufio.NewScanner(out)
		for lines.Scan() {
			if m := listening.FindStringSubmatch(lines.Text()); m != nil {
				n, _ := strconv.Atoi(m[1])
				port <- n
				break
			}
		}
		io.Copy(ioutil.Discard, out)
	}()
	code := 1
	select {
	case simPort = <-port:
		code = m.Run()
	case <-time.After(15 * time.Second):
		fmt.Println("the simulator did not listen within 15 s")
	}
	sim.Process.Signal(syscall.SIGTERM)
	done := make(chan struct{})
	go func() { sim.Wait(); close(done) }()
	select {
	case <-done:
	case <-time.After(10 * time.Second):
		sim.Process.Kill()
	}
	os.Exit(code)
}

// The driver's own defaults but for the address and the login. "sqlserver" is the driver that
// leaves the statement as it is (@p1, @name); "mssql" rewrites ? and $1 placeholders.
func dsn() string {
	return fmt.Sprintf("server=127.0.0.1;port=%d;user id=demo;password=demo", simPort)
}

func open(t *testing.T) *sql.DB {
	t.Helper()
	db, err := sql.Open("sqlserver", dsn())
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { db.Close() })
	return db
}

// One connection of the pool, kept for the test: a session of its own.
func session(t *testing.T, db *sql.DB) *sql.Conn {
	t.Helper()
	c, err := db.Conn(bounded(t))
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { c.Close() })
	return c
}

func bounded(t *testing.T) context.Context {
	ctx, cancel := context.WithTimeout(context.Background(), 20*time.Second)
	t.Cleanup(cancel)
	return ctx
}

type querier interface {
	QueryRowContext(ctx context.Context, query string, args ...interface{}) *sql.Row
	ExecContext(ctx context.Context, query string, args ...interface{}) (sql.Result, error)
}

func scalar(t *testing.T, q querier, query string, args ...interface{}) interface{} {
	t.Helper()
	var v interface{}
	if err := q.QueryRowContext(bounded(t), query, args...).Scan(&v); err != nil {
		t.Fatalf("%s: %v", query, err)
	}
	return v
}

// The server's error number, or 0 for no server error.
func errorNumber(err error) int32 {
	var e mssql.Error
	if errors.As(err, &e) {
		return e.Number
	}
	return 0
}

func current(t *testing.T) {
	if profile == "sql2000" {
		t.Skip("go-mssqldb cannot log in to SQL Server 2000 (TestSQLServer2000RefusesTheDriverCleanly)")
	}
}

// The driver reads every INFO and ERROR in the TDS 7.2 layout (a four-byte line number) whatever
// the server speaks, so it cannot read a SQL Server 2000's login answer: it must fail at once and
// cleanly, and the simulator go on serving.
func TestSQLServer2000RefusesTheDriverCleanly(t *testing.T) {
	if profile != "sql2000" {
		t.Skip("the current profile takes the driver")
	}
	db := open(t)
	start := time.Now()
	err := db.PingContext(bounded(t))
	if err == nil {
		t.Fatal("the driver logged in to SQL Server 2000")
	}
	if took := time.Since(start); took > 15*time.Second {
		t.Fatalf("the failed login took %v", took)
	}
	answer := prelogin(t)
	if len(answer) < 8 || answer[0] != 0x04 {
		t.Fatalf("the simulator no longer answers a PRELOGIN: % x", answer)
	}
}

// A PRELOGIN (MS-TDS 2.2.6.5) with a VERSION and ENCRYPTION option; the server's whole answer.
func prelogin(t *testing.T) []byte {
	t.Helper()
	c, err := net.DialTimeout("tcp", fmt.Sprintf("127.0.0.1:%d", simPort), 5*time.Second)
	if err != nil {
		t.Fatal(err)
	}
	defer c.Close()
	c.SetDeadline(time.Now().Add(10 * time.Second))
	options := []byte{
		0x00, 0x00, 0x0B, 0x00, 0x06, // VERSION at offset 11, 6 bytes
		0x01, 0x00, 0x11, 0x00, 0x01, // ENCRYPTION at offset 17, 1 byte
		0xFF,                               // TERMINATOR
		0x09, 0x00, 0x00, 0x00, 0x00, 0x00, // version 9.0.0.0, sub-build 0
		0x02, // ENCRYPT_NOT_SUP
	}
	var packet bytes.Buffer
	packet.Write([]byte{0x12, 0x01}) // type PRELOGIN, status EOM
	binary.Write(&packet, binary.BigEndian, uint16(8+len(options)))
	packet.Write([]byte{0x00, 0x00, 0x01, 0x00}) // SPID 0, packet 1, window 0
	packet.Write(options)
	if _, err := c.Write(packet.Bytes()); err != nil {
		t.Fatal(err)
	}
	header := make([]byte, 8)
	if _, err := io.ReadFull(c, header); err != nil {
		t.Fatal(err)
	}
	body := make([]byte, int(binary.BigEndian.Uint16(header[2:4]))-8)
	if _, err := io.ReadFull(c, body); err != nil {
		t.Fatal(err)
	}
	return append(header, body...)
}

func TestLoginVersionAndServerName(t *testing.T) {
	current(t)
	db := open(t)
	var version, name string
	var spid int
	if err := db.QueryRowContext(bounded(t), "select @@version, @@servername, @@spid").Scan(&version, &name, &spid); err != nil {
		t.Fatal(err)
	}
	if !strings.HasPrefix(version, "Microsoft SQL Server 2019") || name != "TARNWICKSIM" || spid <= 50 {
		t.Fatalf("version %q, server %q, spid %d", version, name, spid)
	}
	_, err := db.ExecContext(bounded(t), "raiserror('told', 16, 1)")
	var e mssql.Error
	if !errors.As(err, &e) || e.Number != 50000 || e.ServerName != "TARNWICKSIM" || e.Message != "told" {
		t.Fatalf("raiserror came back as %#v", err)
	}
}

// BeginTx, Commit and Rollback go as transaction manager requests; none leaves a lock behind.
func TestTransactionsLeaveNoLock(t *testing.T) {
	current(t)
	db := open(t)
	other := session(t, db)
	const where = " where au_id = '172-32-1176'"
	held := "set lock_timeout 300 update pubs..authors set city = city" + where

	for _, end := range []string{"commit", "rollback"} {
		tx, err := db.BeginTx(bounded(t), &sql.TxOptions{Isolation: sql.LevelReadCommitted})
		if err != nil {
			t.Fatal(err)
		}
		if _, err := tx.ExecContext(bounded(t), "update pubs..authors set city = @p1"+where, "Go "+end); err != nil {
			t.Fatal(err)
		}
		if n := scalar(t, tx, "select @@trancount"); n != int64(1) {
			t.Fatalf("@@trancount %v in the transaction", n)
		}
		if _, err := other.ExecContext(bounded(t), held); errorNumber(err) != 1222 {
			t.Fatalf("the other session's update during the transaction: %v", err)
		}
		if end == "commit" {
			err = tx.Commit()
		} else {
			err = tx.Rollback()
		}
		if err != nil {
			t.Fatal(err)
		}
		if _, err := other.ExecContext(bounded(t), held); err != nil {
			t.Fatalf("the other session's update after the %s: %v", end, err)
		}
		if city := scalar(t, other, "select city from pubs..authors"+where); city != "Go commit" {
			t.Fatalf("city %v after the %s", city, end)
		}
	}
}

func TestParametersComeBackEqual(t *testing.T) {
	current(t)
	db := open(t)
	when := time.Date(2024, 5, 1, 8, 30, 0, 123456700, time.FixedZone("", 2*3600))
	cases := []struct {
		name  string
		value interface{}
	}{
		{"bigint", int64(-1) << 40},
		{"float", 1.0 / 3.0},
		{"nvarchar", "Grüße, ☃"},
		{"long nvarchar", strings.Repeat("x", 9000)},
		{"varbinary", []byte{0, 1, 0xFE, 0xFF}},
		{"long varbinary", bytes.Repeat([]byte{7}, 10000)},
		{"bit", true},
		{"datetimeoffset", when},
		{"null", nil},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			got := scalar(t, db, "select @p1", c.value)
			if w, ok := c.value.(time.Time); ok {
				if g, ok := got.(time.Time); !ok || !g.Equal(w) {
					t.Fatalf("sent %v, got %v", w, got)
				}
				return
			}
			if fmt.Sprintf("%T %v", got, got) != fmt.Sprintf("%T %v", c.value, c.value) {
				t.Fatalf("sent %T %v, got %T %v", c.value, c.value, got, got)
			}
		})
	}
	// Named parameters.
	if n := scalar(t, db, "select @a * 10 + @b", sql.Named("b", int64(2)), sql.Named("a", int64(4))); n != int64(42) {
		t.Fatalf("named parameters gave %v", n)
	}
}

// The driver reads decimal and money as their digits' bytes.
func digits(text string) string {
	return fmt.Sprintf("%T %v", []byte(text), []byte(text))
}

// The types in plain batches, as the driver reads them.
func TestTypesInBatches(t *testing.T) {
	current(t)
	db := open(t)
	cases := []struct {
		name, expression, want string
	}{
		{"tinyint", "cast(200 as tinyint)", "int64 200"},
		{"real", "cast(1.5 as real)", "float32 1.5"},
		{"float", "cast(1.5 as float)", "float64 1.5"},
		{"decimal", "cast(-12.34 as decimal(10,4))", digits("-12.3400")},
		{"money", "cast(922337203685477.5807 as money)", digits("922337203685477.5807")},
		{"smallmoney", "cast(-214748.3648 as smallmoney)", digits("-214748.3648")},
		{"uniqueidentifier", "cast('6F9619FF-8B86-D011-B42D-00C04FC964FF' as uniqueidentifier)",
			"[]uint8 [255 25 150 111 134 139 17 208 180 45 0 192 79 201 100 255]"},
		{"date", "cast('2024-05-01' as date)", "time.Time 2024-05-01 00:00:00 +0000 UTC"},
		{"time", "cast('08:30:00.1234567' as time)", "time.Time 0001-01-01 08:30:00.1234567 +0000 UTC"},
		{"datetime2", "cast('2024-05-01 08:30:00.1234567' as datetime2)", "time.Time 2024-05-01 08:30:00.1234567 +0000 UTC"},
		{"datetimeoffset", "cast('2024-05-01 08:30:00 +02:00' as datetimeoffset)", "time.Time 2024-05-01 08:30:00 +0200 +0200"},
		{"datetime", "cast('2024-05-01T08:30:00.500' as datetime)", "time.Time 2024-05-01 08:30:00.5 +0000 UTC"},
		{"nvarchar(max)", "cast(N'ababab' as nvarchar(max))", "string ababab"},
		{"varbinary(max)", "cast(0x0102 as varbinary(max))", "[]uint8 [1 2]"},
		{"xml", "cast('<a b=\"1\">x</a>' as xml)", "string <a b=\"1\">x</a>"},
		{"sql_variant", "serverproperty('Edition')", "string Developer Edition (64-bit)"},
		{"bit", "cast(1 as bit)", "bool true"},
		{"null", "cast(null as float)", "<nil> <nil>"},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			got := scalar(t, db, "select "+c.expression)
			if s := fmt.Sprintf("%T %v", got, got); s != c.want {
				t.Fatalf("%s came back as %s, not %s", c.expression, s, c.want)
			}
		})
	}
	_, err := db.ExecContext(bounded(t), "select cast(1 as hierarchy_of_things)")
	if errorNumber(err) != 243 {
		t.Fatalf("an unknown type: %v", err)
	}
}

func TestSetRowcount(t *testing.T) {
	current(t)
	db := open(t)
	c := session(t, db)
	if _, err := c.ExecContext(bounded(t), "set rowcount 2"); err != nil {
		t.Fatal(err)
	}
	rows, err := c.QueryContext(bounded(t), "select au_id from pubs..authors")
	if err != nil {
		t.Fatal(err)
	}
	n := 0
	for rows.Next() {
		n++
	}
	rows.Close()
	if n != 2 {
		t.Fatalf("%d rows under set rowcount 2", n)
	}
	result, err := c.ExecContext(bounded(t), "update pubs..authors set address = address")
	if err != nil {
		t.Fatal(err)
	}
	if changed, _ := result.RowsAffected(); changed != 2 {
		t.Fatalf("%d rows updated under set rowcount 2", changed)
	}
	c.ExecContext(bounded(t), "set rowcount 0")
	if count := scalar(t, c, "select count(*) from pubs..authors"); count != int64(6) {
		t.Fatalf("count %v", count)
	}
}

func TestPreparedStatement(t *testing.T) {
	current(t)
	db := open(t)
	stmt, err := db.PrepareContext(bounded(t), "select @p1 * 10")
	if err != nil {
		t.Fatal(err)
	}
	defer stmt.Close()
	for i := int64(1); i <= 3; i++ {
		var n int64
		if err := stmt.QueryRowContext(bounded(t), i).Scan(&n); err != nil || n != i*10 {
			t.Fatalf("run %d: %d, %v", i, n, err)
		}
	}
}

// A blocking pair of the driver's own sessions, as sp_who and sp_lock show it.
func TestWhoAndLockShowABlockingPair(t *testing.T) {
	current(t)
	db := open(t)
	holder, waiter, dba := session(t, db), session(t, db), session(t, db)
	var holding, waiting int64
	holder.QueryRowContext(bounded(t), "select @@spid").Scan(&holding)
	waiter.QueryRowContext(bounded(t), "select @@spid").Scan(&waiting)
	if _, err := holder.ExecContext(bounded(t), "begin tran update pubs..authors set contract = 0 where au_id = '274-80-9391'"); err != nil {
		t.Fatal(err)
	}
	// However the test ends, the holder lets go (a pooled connection outlives the test's hold).
	rolledBack := false
	defer func() {
		if !rolledBack {
			holder.ExecContext(context.Background(), "rollback")
		}
	}()
	waited := make(chan error, 1)
	go func() {
		var name string
		waited <- waiter.QueryRowContext(bounded(t), "select au_lname from pubs..authors where au_id = '274-80-9391'").Scan(&name)
	}()

	blockedBy := func() int64 {
		var blk int64
		for deadline := time.Now().Add(10 * time.Second); time.Now().Before(deadline); time.Sleep(50 * time.Millisecond) {
			who := rowsOf(t, dba, fmt.Sprintf("exec sp_who %d", waiting))
			if len(who) == 1 {
				if blk, _ = strconv.ParseInt(strings.TrimSpace(who[0]["blk"]), 10, 64); blk != 0 {
					return blk
				}
			}
		}
		return 0
	}
	if blk := blockedBy(); blk != holding {
		t.Fatalf("sp_who says %d blocks %d, not %d", blk, waiting, holding)
	}
	granted, waits := false, false
	locks := rowsOf(t, dba, fmt.Sprintf("exec sp_lock %d, %d", holding, waiting))
	for _, l := range locks {
		if l["spid"] == fmt.Sprint(holding) && l["Type"] == "TAB" && l["Mode"] == "X" && l["Status"] == "GRANT" {
			granted = true
		}
		if l["spid"] == fmt.Sprint(waiting) && l["Status"] == "WAIT" && l["ObjId"] == "1977058079" {
			waits = true
		}
	}
	if !granted || !waits {
		t.Fatalf("sp_lock does not show the exclusive lock and the wait: %v", locks)
	}
	rolledBack = true
	if _, err := holder.ExecContext(bounded(t), "rollback"); err != nil {
		t.Fatal(err)
	}
	select {
	case err := <-waited:
		if err != nil {
			t.Fatal(err)
		}
	case <-time.After(10 * time.Second):
		t.Fatal("the waiter still waits after the rollback")
	}
}

// A procedure's rows as text by column name, without the padding of its nchar columns.
func rowsOf(t *testing.T, c *sql.Conn, query string) []map[string]string {
	t.Helper()
	rows, err := c.QueryContext(bounded(t), query)
	if err != nil {
		t.Fatalf("%s: %v", query, err)
	}
	defer rows.Close()
	names, _ := rows.Columns()
	var all []map[string]string
	for rows.Next() {
		values := make([]interface{}, len(names))
		pointers := make([]interface{}, len(names))
		for i := range values {
			pointers[i] = &values[i]
		}
		if err := rows.Scan(pointers...); err != nil {
			t.Fatal(err)
		}
		row := map[string]string{}
		for i, n := range names {
			if b, ok := values[i].([]byte); ok {
				row[n] = strings.TrimSpace(string(b))
			} else {
				row[n] = strings.TrimSpace(fmt.Sprint(values[i]))
			}
		}
		all = append(all, row)
	}
	return all
}

func TestProcessQueryKillAndTheirErrors(t *testing.T) {
	current(t)
	db := open(t)
	c := session(t, db)
	if path := os.Getenv("TARNWICK_PROCESS_STATEMENT"); path != "" {
		text, err := ioutil.ReadFile(path)
		if err != nil {
			t.Fatal(err)
		}
		statement := strings.Join(strings.Split(strings.TrimRight(string(text), "\n"), "\n"), "\r\n")
		// The lock table is gone after SQL Server 2000: the program's statement fails there.
		if _, err := c.ExecContext(bounded(t), statement); errorNumber(err) == 0 {
			t.Fatalf("the process statement on SQL Server 2019: %v", err)
		}
	}
	var me int64
	c.QueryRowContext(bounded(t), "select @@spid").Scan(&me)
	for _, k := range []struct {
		statement string
		number    int32
	}{{fmt.Sprintf("kill %d", me), 6104}, {"kill 999", 6106}, {"kill 58", 0}} {
		if _, err := c.ExecContext(bounded(t), k.statement); errorNumber(err) != k.number || (k.number == 0 && err != nil) {
			t.Fatalf("%s: %v", k.statement, err)
		}
	}
	if n := scalar(t, c, "select count(*) from master..sysprocesses where spid = 58"); n != int64(0) {
		t.Fatal("process 58 is still there after its kill")
	}
}

// A statement cancelled by its context: the driver sends an attention and the session goes on.
func TestCancelledStatement(t *testing.T) {
	current(t)
	db := open(t)
	c := session(t, db)
	ctx, cancel := context.WithTimeout(context.Background(), 300*time.Millisecond)
	defer cancel()
	start := time.Now()
	if _, err := c.ExecContext(ctx, "waitfor delay '00:00:30'"); err == nil {
		t.Fatal("the wait was not cancelled")
	}
	if took := time.Since(start); took > 10*time.Second {
		t.Fatalf("the cancel took %v", took)
	}
	if n := scalar(t, c, "select 7"); n != int64(7) {
		t.Fatalf("after the cancel: %v", n)
	}
}
