export function productVersion(projectRoot: string): string
