// Addresses of item images: web addresses stay as they are; local files
// become asset addresses, which the back end serves only inside the
// library folders and the app's data folders.
import { convertFileSrc } from '@/lib/asset'

const WEB_ADDRESS = /^https?:\/\//i

export function mediaAddress(path: string): string {
  return WEB_ADDRESS.test(path) ? path : convertFileSrc(path)
}
