export function gifBytes(options?: {
  width?: number
  height?: number
  frames?: number
  delayCs?: number
  transparent?: boolean
  seed?: number
}): Buffer
