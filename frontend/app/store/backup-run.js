// The backup and the restore as the page runs them: a backup streams the
// store's snapshot into the file's sink; a restore streams the file into a
// staging copy, to be switched to or dropped (restore-staging.js). Both are
// the clinic owner's; the automatic backups run for the program itself.
import { readBackupFile, writeBackupFile } from './backup-file.js';
import { deleteDiscarded, openStaging } from './restore-staging.js';
import { StoreError } from './store.js';

const pause = () => new Promise((resolve) => { setTimeout(resolve, 0); });
export const AUTOMATIC = Object.freeze({ automatic: true });
const OWNER_ONLY = 'เฉพาะเจ้าของคลินิกเท่านั้นที่สำรองและกู้คืนข้อมูลได้';

/* Refuses (FORBIDDEN) unless `principal` is {userId} of an active owner of
   the records in `store`, or, where allowed, the program's own AUTOMATIC. */
export async function requireOwner(store, principal, { automatic = false } = {}) {
  if (automatic && principal?.automatic === true) return;
  const user = typeof principal?.userId === 'string'
    ? await store.as({ userId: principal.userId }).get('users', principal.userId).catch(() => null) : null;
  if (!user || user.role !== 'owner' || user.active === false) throw new StoreError('FORBIDDEN', OWNER_ONLY);
}

/* Writes every record of `store` as at one moment into `sink` (see
   backup-file.js). onProgress(done, total) counts records. Resolves to
   {bytes, sha256, counts, total}. The backup gives way to the store's calls
   at every page, read and written (see give-way.js): the pages are small,
   so that a save coming meanwhile waits little behind the one under way. */
export async function writeBackup(store, { sink, createdAt, appVersion, onProgress = () => {}, pageSize = 100 }) {
  const giveWay = store.local.giveWay ?? pause;
  const snapshot = await store.local.exportSnapshot({ pageSize });
  let done = 0;
  onProgress(0, snapshot.total);
  async function* pages() {
    for await (const page of snapshot.pages()) {
      await giveWay();
      yield page;
      done += page.records.length;
      onProgress(Math.min(done, snapshot.total), snapshot.total);
    }
  }
  try {
    const written = await writeBackupFile({ header: { createdAt, appVersion, counts: snapshot.counts }, pages: pages(), sink });
    return { ...written, counts: snapshot.counts, total: snapshot.total };
  } finally {
    snapshot.close();
  }
}

/* Reads and checks a backup from `source` {size, read(offset, length)} into
   a new staging copy (its name is added to `staged`, the copies this page
   keeps, until it is refused). Resolves to {ok: true, staging (its name), format,
   createdAt, appVersion, counts} once every record passed and the derived
   records were made, or to the refusal, with the staging copy deleted. */
export async function loadBackup(directory, source, { now, actor, onProgress, staged = new Set(), liveCounters = null }) {
  const staging = await openStaging(directory, { now, actor, liveCounters });
  staged.add(staging.name);
  let result;
  try {
    result = await readBackupFile(source, { onPage: (kind, records) => staging.put(kind, records), onProgress });
    if (result.ok) await staging.finish();
  } catch (err) {
    result = err;
  } finally {
    staging.close();
  }
  if (result?.ok === true) return { ...result, staging: staging.name };
  staged.delete(staging.name);
  await deleteDiscarded(directory, staged);
  if (result instanceof Error) throw result;
  return result;
}
