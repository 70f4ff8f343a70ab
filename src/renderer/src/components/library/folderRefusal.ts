// Why a picked folder cannot be a library folder, in the window's language:
// the back end's reason (check_new_folder) mapped to its catalog entry.
// An unknown reason is shown as the back end gave it.
export type Translate = (key: string, params?: Record<string, unknown>) => string

const KEYS = 'notifications.folderRefused'

export function folderRefusalMessage(path: string, reason: string, t: Translate): string {
  if (reason === 'the folder is the file-system root') return t(`${KEYS}.root`, { path })
  const kernel = /^the folder is on the (.+) file system$/.exec(reason)
  if (kernel) return t(`${KEYS}.kernelFileSystem`, { path, name: kernel[1] })
  if (/^the folder is in .+'s own data folder$/.test(reason)) return t(`${KEYS}.dataFolder`, { path })
  if (reason === 'the path holds a NUL byte') return t(`${KEYS}.invalidPath`)
  return t(`${KEYS}.other`, { path, error: reason })
}
