export function animatedWebpBytes(options?: { width?: number; height?: number; frames?: number; delayMs?: number }): Buffer
