// DuckDB, through @duckdb/node-api, reads what modes-decode writes: messages and aircraft,
// CSV and JSON lines, with no parse error (DuckDB's readers stop on a malformed line),
// and finds the rows, aircraft and callsigns of a recording.
//   node duckdb_check.mjs MODES_DECODE DATA_DIR
//
// Expected values of rs1090-short-flights.txt, worked from the frames themselves:
// 486 lines, each an extended squitter (DF 17) with a clean parity, so every one is a
// message; 9 distinct AA fields (bits 9-32); 6 of those send identification (type codes
// 1-4, ME bits 1-5), whose callsigns (ME bits 9-56, eight 6-bit characters) are
// DAL2136 (AB2760), DAL1737 (ADA526), JBU520 (A6F2B7), AAL2174 (AC5920), N464T (A5AA20)
// and DAL2833 (ACF4E8). Two addresses, A2A7C4 and A426E0, are heard once only: an
// aircraft is shown after two clean frames, so the aircraft list has the other 7, with
// 486 - 2 = 484 messages between them.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { DuckDBInstance } from '@duckdb/node-api';

const [decoder, dataDir] = process.argv.slice(2);
const work = mkdtempSync(join(tmpdir(), 'modes-duckdb-'));
let failures = 0;

function expect(what, got, want) {
  const ok = String(got) === String(want);
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}: ${got}${ok ? '' : ` (expected ${want})`}`);
  if (!ok) failures++;
}

function decode(args, file) {
  const out = join(work, file);
  execFileSync(decoder, [...args, '-o', out], { stdio: ['ignore', 'inherit', 'inherit'] });
  return out;
}

try {
  const flights = join(dataDir, 'rs1090-short-flights.txt');
  const flightsTs = join(dataDir, 'rs1090-short-flights-ts.txt');
  const files = {
    csv: decode([flightsTs], 'messages.csv'),
    jsonl: decode(['--format', 'jsonl', flightsTs], 'messages.jsonl'),
    aircraftCsv: decode(['--aircraft', flights], 'aircraft.csv'),
    aircraftJsonl: decode(['--aircraft', '--format', 'jsonl', flights], 'aircraft.jsonl'),
  };
  const db = await DuckDBInstance.create(':memory:');
  const c = await db.connect();
  const one = async (sql) => (await c.runAndReadAll(sql)).getRowObjects()[0];
  await c.run(`create table m_csv as select * from read_csv('${files.csv}', header = true)`);
  await c.run(`create table m_json as select * from read_json('${files.jsonl}',
                 format = 'newline_delimited')`);
  await c.run(`create table a_csv as select * from read_csv('${files.aircraftCsv}',
                 header = true)`);
  await c.run(`create table a_json as select * from read_json('${files.aircraftJsonl}',
                 format = 'newline_delimited')`);

  for (const t of ['m_csv', 'm_json']) {
    const r = await one(`select count(*) as rows, count(distinct hex) as aircraft,
                           count(distinct flight) as callsigns, min(time) as first,
                           max(time) as last from ${t}`);
    expect(`${t} rows`, r.rows, 486);
    expect(`${t} aircraft`, r.aircraft, 9);
    expect(`${t} callsigns`, r.callsigns, 6);
    // The recorder's clock of the first line, and the recording's 61 s.
    expect(`${t} first time`, Number(r.first).toFixed(3), '1753827785.809');
    expect(`${t} spans more than 60 s`, Number(r.last) - Number(r.first) > 60, true);
  }
  const pair = await one(`select count(*) as n from m_csv c full join m_json j using (line)
                            where c.hex is distinct from j.hex
                               or c.alt_baro is distinct from j.alt_baro
                               or c.lat is distinct from j.lat or c.lon is distinct from j.lon
                               or c.flight is distinct from j.flight`);
  expect('messages differing between CSV and JSON lines', pair.n, 0);
  for (const t of ['a_csv', 'a_json']) {
    const r = await one(`select count(*) as rows, count(flight) as callsigns,
                           sum(messages) as messages from ${t}`);
    expect(`${t} aircraft`, r.rows, 7);
    expect(`${t} callsigns`, r.callsigns, 6);
    expect(`${t} messages`, r.messages, 484);
  }
  const dal = await one(`select flight from a_json where hex = 'ada526'`);
  expect('ada526 callsign', dal.flight, 'DAL1737');
  // With the test database (invented rows): a description holding a comma stays one
  // field, and both formats name each aircraft alike.
  const idArgs = ['--aircraft', '--aircraft-db', join(dataDir, 'aircraft-db-test.csv'), flights];
  await c.run(`create table i_csv as select * from read_csv('${decode(idArgs, 'id.csv')}',
                 header = true)`);
  await c.run(`create table i_json as select * from read_json('${decode(
    ['--format', 'jsonl', ...idArgs], 'id.jsonl')}', format = 'newline_delimited')`);
  for (const t of ['i_csv', 'i_json']) {
    const r = await one(`select count(*) filter (where country = 'US') as us, count(r) as r,
                           sum(dbFlags) as flags, max("desc") filter (where hex = 'acf4e8') as d
                           from ${t}`);
    expect(`${t} aircraft of the US`, r.us, 7);
    expect(`${t} registrations`, r.r, 7);
    expect(`${t} flags`, r.flags, 9);
    expect(`${t} acf4e8 description`, r.d, 'INVENTED, TEST AIRLINER');
  }
} catch (e) {
  console.log(`FAIL ${e.message}`);
  failures++;
} finally {
  rmSync(work, { recursive: true, force: true });
}
console.log(failures === 0 ? 'duckdb_check: all good' : `duckdb_check: ${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
